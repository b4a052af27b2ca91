/*
 * Builds the sample exam in memory. BuildSampleExam fills in the examinees, two subjects and their
 * rows, then appends the operation questions and the rest of subject 1's objective paper before
 * numbering that subject. AddEdgeCaseSubjects appends subjects 3 to 6 with long, sparse and empty
 * papers. The Dx, Pd and Tk helpers each fill one row through Head. NumberThePaper rewrites xh for
 * one subject, so it must run after the last row of that subject has been pushed.
 */
#include "SampleExam.h"

#include "OperationQuestions.h"

#include <algorithm>

namespace tallyro {
namespace {

// Fills only the fields shared by every kind; options, blanks and bzda keep their defaults until
// the kind-specific helper sets them.
SampleQuestion Head(const char* kind, int kmbh, int xh, int fz, const char* tmbh, const char* tm)
{
    SampleQuestion q;
    q.kind = kind;
    q.kmbh = kmbh;
    q.xh = xh;
    q.fz = fz;
    q.tmbh = tmbh;
    q.tm = tm;
    return q;
}

SampleQuestion Dx(int kmbh, int xh, const char* tmbh, const char* tm, std::vector<std::string> options,
                  const char* answer)
{
    // Every single-choice row gets fz 2; options arrives by value and is moved into the row.
    SampleQuestion q = Head("dx", kmbh, xh, 2, tmbh, tm);
    q.options = std::move(options);
    q.bzda = answer;
    return q;
}

SampleQuestion Pd(int kmbh, int xh, const char* tmbh, const char* tm, const char* answer)
{
    SampleQuestion q = Head("pd", kmbh, xh, 1, tmbh, tm);
    q.bzda = answer;
    return q;
}

SampleQuestion Tk(int kmbh, int xh, const char* tmbh, const char* tm, int blanks, const char* answer)
{
    // Fill-in rows get fz 5 whatever their blank count. In the rows here, bzda joins one answer
    // per blank with ';', so 2 blanks give two parts.
    SampleQuestion q = Head("tk", kmbh, xh, 5, tmbh, tm);
    q.blanks = blanks;
    q.bzda = answer;
    return q;
}

// The rest of subject 1's objective paper: with the questions listed in BuildSampleExam, 20
// single-choice, 10 true/false and 6 fill-in questions.
void AddFullerPaper(std::vector<SampleQuestion>& questions)
{
    struct Choice
    {
        const char* tm;
        std::vector<std::string> options;
        const char* answer;
    };
    const std::vector<Choice> choices = {
        {"下列设备中属于输入设备的是：", {"打印机", "键盘", "显示器", "音箱"}, "B"},
        {"1 GB 等于多少 MB？", {"100", "512", "1000", "1024"}, "D"},
        {"下列文件扩展名中表示图片文件的是：", {".txt", ".mp3", ".jpg", ".exe"}, "C"},
        {"IP 地址 192.168.1.1 属于：", {"IPv4 地址", "IPv6 地址", "MAC 地址", "域名"}, "A"},
        {"把网页地址解析为 IP 地址的服务是：", {"DHCP", "DNS", "FTP", "SMTP"}, "B"},
        {"计算机病毒是一种：", {"生物病毒", "特殊的程序", "硬件故障", "电磁干扰"}, "B"},
        {"在电子表格中，求和使用的函数是：", {"SUM", "AVERAGE", "MAX", "COUNT"}, "A"},
        {"二进制数 1010 对应的十进制数是：", {"8", "10", "12", "20"}, "B"},
        {"下列存储器中读写速度最快的是：", {"硬盘", "光盘", "内存", "U 盘"}, "C"},
        {"算法的描述方式不包括：", {"自然语言", "流程图", "伪代码", "硬件图纸"}, "D"},
        {"下列属于系统软件的是：", {"操作系统", "文字处理软件", "图像处理软件", "浏览器"}, "A"},
        {"Python 中用于输出的函数是：", {"input()", "print()", "len()", "int()"}, "B"},
        {"局域网的英文缩写是：", {"WAN", "MAN", "LAN", "VPN"}, "C"},
        {"在演示文稿中插入新幻灯片后，默认版式通常是：", {"标题幻灯片", "空白", "仅标题", "两栏内容"}, "A"},
        {"保护个人信息安全的做法是：",
         {"随意连接公共无线网络", "设置复杂密码", "把密码告诉同学", "点击陌生链接"},
         "B"},
        {"数据库中唯一标识一条记录的字段称为：", {"外键", "索引", "主键", "视图"}, "C"},
        {"下列关于人工智能的说法正确的是：",
         {"只能下棋", "需要数据和算法", "不需要计算机", "已完全取代人类"},
         "B"},
    };
    // Continues after 1dx01 to 1dx03 from BuildSampleExam: the 17 choices take 1dx04 to 1dx20, and
    // xh is left at 0 for NumberThePaper to set.
    int n = 4;
    for (const Choice& c : choices) {
        // Pads to two digits so tmbh sorts as text in number order: n 9 gives "1dx09" and n 12
        // gives "1dx12". Without the zero, "1dx12" would sort before "1dx9".
        const std::string tmbh = (n < 10 ? "1dx0" : "1dx") + std::to_string(n);
        questions.push_back(Dx(1, 0, tmbh.c_str(), c.tm, c.options, c.answer));
        ++n;
    }

    const std::vector<std::pair<const char*, const char*>> statements = {
        {"显示器是计算机的输出设备。", "T"},
        {"U 盘中的文件删除后一定无法恢复。", "F"},
        {"在因特网上可以随意下载和传播他人的作品。", "F"},
        {"算法必须在有限步骤内结束。", "T"},
        {"所有的二进制数都能表示为十进制数。", "T"},
        {"防火墙可以防止所有的网络攻击。", "F"},
        {"电子表格中的公式以等号开头。", "T"},
    };
    // Restarts at 4 after 1pd01 to 1pd03, so the seven statements give 1pd04 to 1pd10.
    n = 4;
    for (const auto& [tm, answer] : statements) {
        const std::string tmbh = (n < 10 ? "1pd0" : "1pd") + std::to_string(n);
        questions.push_back(Pd(1, 0, tmbh.c_str(), tm, answer));
        ++n;
    }

    // These two follow 1tk01 to 1tk04, bringing the subject to six fill-in rows.
    questions.push_back(Tk(1, 0, "1tk05", "信息的基本特征有载体依附性、____和____等。", 2, "共享性;时效性"));
    questions.push_back(Tk(1, 0, "1tk06", "在 Python 中，表示“真”的逻辑值是____。", 1, "True"));
}

// Positions in walking order (single choice, true/false, fill-in, operation) and, within a
// kind, in question-number order, whatever order the rows are written in.
void NumberThePaper(std::vector<SampleQuestion>& questions, int kmbh)
{
    // The pointers into `questions` stay valid only while nothing is added to the vector, which
    // holds within this function.
    std::vector<SampleQuestion*> paper;
    for (SampleQuestion& q : questions) {
        if (q.kmbh == kmbh) {
            paper.push_back(&q);
        }
    }
    // Any kind other than dx, pd and tk, such as cz, ranks last.
    const auto rank = [](const std::string& kind) {
        return kind == "dx" ? 0 : kind == "pd" ? 1 : kind == "tk" ? 2 : 3;
    };
    // Sorting pointers leaves the vector's row order untouched; only xh changes. Ties on rank go
    // by tmbh. For subject 1, the dx rows get xh 1 to 20, the pd rows 21 to 30 and the tk rows 31
    // to 36, so 1tk04, written first with xh 10, ends at 34.
    std::stable_sort(paper.begin(), paper.end(), [&](const SampleQuestion* a, const SampleQuestion* b) {
        return rank(a->kind) != rank(b->kind) ? rank(a->kind) < rank(b->kind) : a->tmbh < b->tmbh;
    });
    int xh = 1;
    for (SampleQuestion* q : paper) {
        q->xh = xh++;
    }
}

} // namespace

SampleExam BuildSampleExam()
{
    SampleExam exam;
    exam.name = "2026年学业水平考试（样例）";
    exam.examinees = {
        {"2026010001", "123456", "张伟", "110101200801011234"},
        {"2026010002", "it's-me", "李娜", "110101200802022345"},
        {"2026010003", "654321", "王芳", "11010120080303345X"},
        {"2026010004", "a1b2c3", "欧阳晓明", "110101200804044567"},
    };
    exam.subjects = {{1, "信息技术"}, {2, "通用技术"}};

    const std::vector<std::string> abcd1 = {"中央处理器", "内存", "硬盘", "显示器"};
    const std::vector<std::string> abcd2 = {"HTTP", "FTP", "SMTP", "DNS"};
    const std::vector<std::string> abcd3 = {"二进制", "八进制", "十进制", "十六进制"};
    const std::vector<std::string> abcd4 = {"扳手", "游标卡尺", "锤子", "螺丝刀"};
    const std::vector<std::string> abcd5 = {"强度", "稳定性", "美观", "价格"};
    const std::vector<std::string> abcd6 = {"草图", "三视图", "照片", "流程图"};

    // Rows are listed out of paper order on purpose: readers must sort by xh.
    exam.questions = {
        Tk(1, 10, "1tk04", "计算机系统由____和____组成；程序由____和____组成。", 4, "硬件;软件;数据;指令"),
        Dx(1, 1, "1dx01", "计算机中负责运算和控制的部件是：", abcd1, "A"),
        Dx(1, 2, "1dx02", "用于传输文件的协议是：", abcd2, "B"),
        Dx(1, 3, "1dx03", "计算机内部采用的数制是：", abcd3, "A"),
        Pd(1, 4, "1pd01", "断电后内存中的数据会丢失。", "T"),
        Pd(1, 5, "1pd02", "一个字节由十六个二进制位组成。", "F"),
        Pd(1, 6, "1pd03", "电子邮件可以同时发送给多个收件人。", "T"),
        Tk(1, 7, "1tk01", "1 KB 等于____字节。", 1, "1024"),
        Tk(1, 8, "1tk02", "网址中的 “www” 代表____，“http” 代表____。", 2, "万维网;超文本传输协议"),
        Tk(1, 9, "1tk03", "常见的三种程序结构是顺序、____和____；另一种常见的数据结构是____。", 3,
           "分支;循环;数组"),

        Dx(2, 1, "2dx01", "测量零件内径最合适的工具是：", abcd4, "B"),
        Dx(2, 2, "2dx02", "三角形结构主要提高了：", abcd5, "B"),
        Dx(2, 3, "2dx03", "表达物体形状的正投影图是：", abcd6, "B"),
        Pd(2, 4, "2pd01", "设计的一般过程从发现问题开始。", "T"),
        Pd(2, 5, "2pd02", "技术图样中尺寸的单位默认是厘米。", "F"),
        Pd(2, 6, "2pd03", "流程可以优化。", "T"),
        Tk(2, 7, "2tk01", "系统的基本特性之一是____性。", 1, "整体"),
        Tk(2, 8, "2tk02", "常用的金属连接方式有____和____。", 2, "焊接;铆接"),
        Tk(2, 9, "2tk03", "设计的原则包括____、____和____。", 3, "科学性;实用性;经济性"),
        Tk(2, 10, "2tk04", "控制系统由____、____、____和____组成。", 4, "输入;控制器;执行器;被控对象"),
    };
    // Appended before NumberThePaper so that subject 1's operation rows are numbered too, after
    // its fill-in rows.
    AppendOperationQuestions(exam.questions);

    AddFullerPaper(exam.questions);
    // Only subject 1 is renumbered; subject 2 keeps the xh values its rows carry.
    NumberThePaper(exam.questions, 1);

    exam.notice = "考生须知\n"
                  "一、考生凭准考证号和密码登录，核对本人姓名和身份证号。\n"
                  "二、考试时间为90分钟，倒计时结束时系统自动交卷。\n"
                  "三、每道题作答后离开该题时答案自动保存。\n"
                  "四、操作题请在打开的文档中完成并保存。\n"
                  "五、考试期间不得离开座位，不得交谈。";
    return exam;
}

namespace {

// Zero-pads below 10 so tmbh sorts as text in number order: (3, "dx", 7) gives "3dx07" and (3,
// "tk", 22) gives "3tk22".
std::string Numbered(int kmbh, const char* kind, int n)
{
    return std::to_string(kmbh) + kind + (n < 10 ? "0" : "") + std::to_string(n);
}

} // namespace

void AddEdgeCaseSubjects(SampleExam& exam)
{
    // Subject 3 marks an earlier call, so a second call adds nothing instead of duplicating
    // subjects and rows.
    for (const SampleSubject& s : exam.subjects) {
        if (s.kmbh == 3) {
            return; // added already
        }
    }
    exam.subjects.push_back({3, "长试卷测试"});
    exam.subjects.push_back({4, "空题型测试"});
    exam.subjects.push_back({5, "操作题测试"});
    exam.subjects.push_back({6, "未组卷科目"});
    std::vector<SampleQuestion>& q = exam.questions;
    const std::vector<std::string> abcd = {"选项甲", "选项乙", "选项丙", "选项丁"};
    const char* const letters[] = {"A", "B", "C", "D"};

    // 3: more questions of each objective kind than the result lists have rows.
    for (int n = 1; n <= 25; ++n) {
        const std::string tm = "长试卷单选题第" + std::to_string(n) + "题：";
        // Answers cycle through letters[n % 4], so n 1 gives "B" and n 4 gives "A".
        q.push_back(Dx(3, 0, Numbered(3, "dx", n).c_str(), tm.c_str(), abcd, letters[n % 4]));
    }
    for (int n = 1; n <= 22; ++n) {
        const std::string tm = "长试卷判断题第" + std::to_string(n) + "题。";
        // Odd n gets "T", even n gets "F".
        q.push_back(Pd(3, 0, Numbered(3, "pd", n).c_str(), tm.c_str(), n % 2 ? "T" : "F"));
    }
    for (int n = 1; n <= 22; ++n) {
        const std::string tm = "长试卷填空题第" + std::to_string(n) + "题：____。";
        const std::string answer = "答案" + std::to_string(n);
        q.push_back(Tk(3, 0, Numbered(3, "tk", n).c_str(), tm.c_str(), 1, answer.c_str()));
    }
    // The dx rows get xh 1 to 25, the pd rows 26 to 47 and the tk rows 48 to 69.
    NumberThePaper(q, 3);

    // 4: no true/false and no operation question; odd blank counts; empty standard answers.
    q.push_back(Dx(4, 0, "4dx01", "本题的标准答案是 C：", abcd, "C"));
    // 4dx02 and 4tk03 carry an empty bzda; 4tk01 has 0 blanks and 4tk02 has six.
    q.push_back(Dx(4, 0, "4dx02", "本题没有标准答案：", abcd, ""));
    q.push_back(Tk(4, 0, "4tk01", "本题没有空。", 0, ""));
    q.push_back(Tk(4, 0, "4tk02", "六个空：____、____、____、____、____、____。", 6, "一;二;三;四;五;六"));
    q.push_back(Tk(4, 0, "4tk03", "本题没有标准答案：____。", 1, ""));
    q.push_back(Tk(4, 0, "4tk04", "中国的首都是____。", 1, "北京"));
    // Six rows: the two dx rows get xh 1 and 2, the four tk rows 3 to 6.
    NumberThePaper(q, 4);

    // 5: operation questions only.
    AppendOperationOnlyPaper(q, 5);
    // 6 is listed in tjxx and has no paper at all.
}

} // namespace tallyro

#include "SampleExam.h"

#include "OperationQuestions.h"

namespace tallyro {
namespace {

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
    SampleQuestion q = Head("dx", kmbh, xh, 2, tmbh, tm);
    q.options = std::move(options);
    q.bzda = answer;
    return q;
}

SampleQuestion Pd(int kmbh, int xh, const char* tmbh, const char* tm, const char* answer)
{
    SampleQuestion q = Head("pd", kmbh, xh, 2, tmbh, tm);
    q.bzda = answer;
    return q;
}

SampleQuestion Tk(int kmbh, int xh, const char* tmbh, const char* tm, int blanks, const char* answer)
{
    SampleQuestion q = Head("tk", kmbh, xh, 2 * blanks, tmbh, tm);
    q.blanks = blanks;
    q.bzda = answer;
    return q;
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
    AppendOperationQuestions(exam.questions);

    exam.notice = "考生须知\n"
                  "一、考生凭准考证号和密码登录，核对本人姓名和身份证号。\n"
                  "二、考试时间为90分钟，倒计时结束时系统自动交卷。\n"
                  "三、每道题作答后离开该题时答案自动保存。\n"
                  "四、操作题请在打开的文档中完成并保存。\n"
                  "五、考试期间不得离开座位，不得交谈。";
    return exam;
}

} // namespace tallyro

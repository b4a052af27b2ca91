// Every analyzer and every conversion: messages in, fields out, failures reported 17 then 7.
#include "LinkTestSupport.h"

#include "core/LogManager.h"
#include "core/SysTime.h"
#include "link/Analyzers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

using linktest::FakeContext;
using linktest::RecordingObserver;
using tallyro::SystemTime;

namespace {

// Builds a message with "cmd" and a "result" of "1" first, then appends the raw member text after
// a comma, so members must be complete JSON members without braces; for example Msg("X",
// "\"a\":1") yields {"cmd":"X","result":"1","a":1}, and empty members leave no trailing comma.
std::string Msg(const char* cmd, const std::string& members = "")
{
    return std::string("{\"cmd\":\"") + cmd + "\",\"result\":\"1\"" + (members.empty() ? "" : "," + members) +
           "}";
}

// GBK and UTF-8 bytes of the same names.
const std::string kGbkZhang = "\xd5\xc5\xc8\xfd"; // 张三
// Tests expect these bytes and the GBK bytes above to convert to the same wide text wherever the
// analyzer accepts that encoding.
const std::string kUtf8Zhang = "\xe5\xbc\xa0\xe4\xb8\x89";

// Compares only the date and the time to the second; wMilliseconds is checked separately where it
// matters, in the login test.
void ExpectTime(const SystemTime& t, int y, int mo, int d, int h, int mi, int s)
{
    EXPECT_EQ(t.wYear, y);
    EXPECT_EQ(t.wMonth, mo);
    EXPECT_EQ(t.wDay, d);
    EXPECT_EQ(t.wHour, h);
    EXPECT_EQ(t.wMinute, mi);
    EXPECT_EQ(t.wSecond, s);
}

// Downcasts the analyzer handed to the observer and throws std::runtime_error instead of yielding
// a null reference, so a message dispatched to the wrong analyzer class cannot pass a field check
// by accident.
template <typename T> T& As(CAnalyze* analyzer)
{
    T* typed = dynamic_cast<T*>(analyzer);
    if (typed == nullptr) {
        throw std::runtime_error("wrong analyzer class");
    }
    return *typed;
}

// One message for Run: ok is the expected return of AnalyzeCmd, codes are the status codes the
// observer must record for this message alone, and check, if set, inspects the analyzer when it
// reaches the observer.
struct Case
{
    std::string name;
    std::string text;
    bool ok;
    std::vector<int> codes;
    std::function<void(CAnalyze*)> check;
};

// Uses an offline transport, so AnalyzeCmd is driven directly and no connection is involved.
class AnalyzersTest : public ::testing::Test
{
protected:
    AnalyzersTest() : client(context, tallyro::OfflineTransportFactory())
    {
        client.SetObserver(observer.Function(), &observer);
    }

    // Cases run in order against one client and one observer, and the observer's code list is
    // never cleared, so expected collects the codes of every case so far and each comparison
    // covers the whole history.
    void Run(const std::vector<Case>& cases)
    {
        std::vector<int> expected;
        for (const auto& c : cases) {
            bool checked = false;
            // Reassigned for each case, so only the current case's check runs; it captures c and
            // checked by reference, which stays valid only while this iteration runs.
            observer.onAnalyzed = [&](CAnalyze* analyzer) {
                checked = true;
                if (c.check) {
                    c.check(analyzer);
                }
            };
            EXPECT_EQ(client.AnalyzeCmd(c.text.data(), static_cast<int>(c.text.size())), c.ok) << c.name;
            // The analyzer should reach the observer only when parsing succeeds and no status is
            // reported; for example the refused KDLOGIN returns true with code 15 and no callback.
            EXPECT_EQ(checked, c.ok && c.codes.empty()) << c.name;
            expected.insert(expected.end(), c.codes.begin(), c.codes.end());
            // Waits for the running total of codes before comparing, so the comparison does not
            // run before the latest codes have been recorded.
            ASSERT_TRUE(observer.WaitCodes(expected.size())) << c.name;
            EXPECT_EQ(observer.Codes(), expected) << c.name;
        }
        // Cleared because the last callback refers to locals of the loop that no longer exist.
        observer.onAnalyzed = nullptr;
    }

    FakeContext context;
    RecordingObserver observer;
    CLogicClient client;
};

} // namespace

TEST_F(AnalyzersTest, PlainMembers)
{
    // Together these cases fix the conversion rules: an absent integer or boolean reads as 0 or
    // false, true reads as 1, null as 0 or false, and any nonzero number as true; a string where a
    // boolean is expected, an array, a missing or non-object time, a missing required time string,
    // and 2147483648 (one past the largest 32-bit int) each fail with 17 then 7.
    Run({
        {"DOWNKDDATA",
         Msg("DOWNKDDATA", R"("step":3,"per":50)"),
         true,
         {},
         [](CAnalyze* a) {
             EXPECT_EQ(As<CAnalyzeKDGETKDDATA>(a).m_nStep, 3);
             EXPECT_EQ(As<CAnalyzeKDGETKDDATA>(a).m_nPer, 50);
         }},
        {"KDUPLOADDATA absent integers",
         Msg("KDUPLOADDATA"),
         true,
         {},
         [](CAnalyze* a) { EXPECT_EQ(As<CAnalyzeGETKDUPDATA>(a).m_nStep, 0); }},
        {"KDUPLOADDATA boolean and null",
         Msg("KDUPLOADDATA", R"("step":true,"per":null)"),
         true,
         {},
         [](CAnalyze* a) {
             // A boolean true in an integer member is read as 1, not rejected.
             EXPECT_EQ(As<CAnalyzeGETKDUPDATA>(a).m_nStep, 1);
             EXPECT_EQ(As<CAnalyzeGETKDUPDATA>(a).m_nPer, 0);
         }},
        {"KDGETKDDATARS",
         Msg("KDGETKDDATARS", R"("step":2,"per":7,"time":{"ready":"a","download":"b",)"
                              R"("extract":"c","storage":"d","predata":"e","finished":"f"}})"),
         true,
         {},
         [](CAnalyze* a) {
             auto& s = As<CAnalyzeKDGETDATASTATUES>(a);
             EXPECT_EQ(s.m_nPer, 7);
             // Concatenating the six strings checks every member and its mapping in one
             // comparison: a swapped pair of members would change the order of "abcdef".
             EXPECT_EQ(s.m_strReady + s.m_strDownload + s.m_strExtract + s.m_strStorage + s.m_strPredata +
                           s.m_strFinished,
                       L"abcdef");
         }},
        {"KDGETKDDATARS without time", Msg("KDGETKDDATARS", R"("step":2)"), false, {17, 7}, nullptr},
        {"KDGETKDDATARS time not an object", Msg("KDGETKDDATARS", R"("time":"x")"), false, {17, 7}, nullptr},
        {"GETKDUPLOADSTATE",
         Msg("GETKDUPLOADSTATE", R"("step":1,"per":100,"time":{"ready":"1","getstudent":"2",)"
                                 R"("compress":"3","upload":"4","finished":"5"}})"),
         true,
         {},
         [](CAnalyze* a) {
             auto& s = As<CAnalyzeGETKDUPDATASTATE>(a);
             // Same single-letter technique as above: "12345" fails if any of the five time
             // members is read from the wrong key.
             EXPECT_EQ(s.m_strReady + s.m_strGetStudent + s.m_strCompress + s.m_strUpload + s.m_strFinished,
                       L"12345");
         }},
        {"KDPINGKSSERVER true",
         Msg("KDPINGKSSERVER", R"("state":true)"),
         true,
         {},
         [](CAnalyze* a) { EXPECT_TRUE(As<CAnalyzePINGSERVER>(a).m_bState); }},
        {"KDPINGKSSERVER absent",
         Msg("KDPINGKSSERVER"),
         true,
         {},
         [](CAnalyze* a) { EXPECT_FALSE(As<CAnalyzePINGSERVER>(a).m_bState); }},
        {"KDPINGKSSERVER string", Msg("KDPINGKSSERVER", R"("state":"true")"), false, {17, 7}, nullptr},
        {"KDGETKDXX",
         Msg("KDGETKDXX", "\"kddm\":\"K01\",\"kdmc\":\"" + kUtf8Zhang + "\""),
         true,
         {},
         [](CAnalyze* a) {
             EXPECT_EQ(As<CAnalyzeKDGETKDXX>(a).m_strKddm, L"K01");
             // The UTF-8 name arrives as wide text; the next case shows that a name which is not
             // valid UTF-8 yields an empty string instead of a failure.
             EXPECT_EQ(As<CAnalyzeKDGETKDXX>(a).m_strKdmc, L"张三");
         }},
        {"KDGETKDXX not UTF-8",
         Msg("KDGETKDXX", "\"kddm\":\"\",\"kdmc\":\"" + kGbkZhang + "\""),
         true,
         {},
         [](CAnalyze* a) { EXPECT_EQ(As<CAnalyzeKDGETKDXX>(a).m_strKdmc, L""); }},
        {"KDADDJKY", Msg("KDADDJKY", R"("anything":[1,{"x":null}])"), true, {}, nullptr},
        {"KDUPFTPSTATE",
         Msg("KDUPFTPSTATE", R"("uploading":true,"exist_data":0,"pre_finished":2.5)"),
         true,
         {},
         [](CAnalyze* a) {
             auto& s = As<CAnalyzeUpFTPState>(a);
             EXPECT_TRUE(s.m_bUploading);
             EXPECT_FALSE(s.m_bExistData);
             // A pre_finished of 2.5 counts as true and an exist_data of 0 as false, so any
             // nonzero number is taken as true.
             EXPECT_TRUE(s.m_bPreFinished);
         }},
        {"KDDOWNFTPSTATE",
         Msg("KDDOWNFTPSTATE", R"("downing":false,"exist_data":null,"pre_finished":1)"),
         true,
         {},
         [](CAnalyze* a) {
             auto& s = As<CAnalyzeDownFTPState>(a);
             EXPECT_FALSE(s.m_bDowning);
             EXPECT_FALSE(s.m_bExistData);
             // A null exist_data reads as false and a numeric 1 as true.
             EXPECT_TRUE(s.m_bPreFinished);
         }},
        {"KDDOWNFTPSTATE array", Msg("KDDOWNFTPSTATE", R"("downing":[])"), false, {17, 7}, nullptr},
        {"KDEXAMTIME",
         Msg("KDEXAMTIME", R"("begintime":"2016-05-04 09:00:00","endtime":"2016/05/04 11:30:05")"),
         true,
         {},
         [](CAnalyze* a) {
             auto& s = As<CAnalyzeKDEXAMTIME>(a);
             // The begin time is kept as its raw text as well as parsed; the begin uses dashes and
             // the end uses slashes, and both forms parse.
             EXPECT_EQ(s.m_strBeginTime, L"2016-05-04 09:00:00");
             ExpectTime(s.m_tmBegin, 2016, 5, 4, 9, 0, 0);
             ExpectTime(s.m_tmEnd, 2016, 5, 4, 11, 30, 5);
         }},
        {"KSLASTHEARTTIME",
         Msg("KSLASTHEARTTIME", R"("time":"2020/1/2 3:4:5")"),
         true,
         {},
         [](CAnalyze* a) { ExpectTime(As<CAnalyzeKSLASTHEARTTIME>(a).m_tmTime, 2020, 1, 2, 3, 4, 5); }},
        {"KSLASTHEARTTIME absent", Msg("KSLASTHEARTTIME"), false, {17, 7}, nullptr},
        {"KDTESTFLAGS 3",
         Msg("KDTESTFLAGS", R"("flag":3)"),
         true,
         {},
         [](CAnalyze* a) { EXPECT_EQ(As<CAnalyzeTestState>(a).m_nFlag, 3); }},
        {"KDTESTFLAGS absent",
         Msg("KDTESTFLAGS"),
         true,
         {},
         [](CAnalyze* a) { EXPECT_EQ(As<CAnalyzeTestState>(a).m_nFlag, 0); }},
        {"KDTESTFLAGS too large", Msg("KDTESTFLAGS", R"("flag":2147483648)"), false, {17, 7}, nullptr},
    });
}

TEST_F(AnalyzersTest, Lists)
{
    // Shared item body; sfzh is deliberately given in GBK while xm and xb are UTF-8, so both
    // encodings are exercised within one record.
    const std::string ksInfoItem = "\"zkzh\":\"65246291\",\"xm\":\"" + kUtf8Zhang + "\",\"xb\":\"" +
                                   kUtf8Zhang + "\",\"sfzh\":\"" + kGbkZhang +
                                   "\",\"kskm\":\"k\",\"ip\":\"10.0.0.2\",\"zt\":2";
    // Lists use a string "count" whose leading digits give the number of items keyed "0", "1" and
    // so on: " 1" gives one item and "x2" gives none, while a numeric count, an absent count, a
    // missing item or an item that is not an object fails with 17 then 7.
    Run({
        {"KSKSINFO",
         Msg("KSKSINFO", "\"count\":\"2\",\"0\":{" + ksInfoItem + ",\"wg\":\"\"},\"1\":{" + ksInfoItem +
                             ",\"wg\":\"3\"}"),
         true,
         {},
         [](CAnalyze* a) {
             // m_pList is dereferenced without a null check, so a successful list parse must leave
             // it set.
             auto& list = *As<CAnalyzeKDGETKSINFO>(a).m_pList;
             ASSERT_EQ(list.size(), 2u);
             EXPECT_EQ(list[0].zkzh, L"65246291");
             EXPECT_EQ(list[0].xm, L"张三");
             EXPECT_EQ(list[0].sfzh, L"张三"); // from GBK
             EXPECT_EQ(list[0].ip, L"10.0.0.2");
             EXPECT_EQ(list[0].zt, 2);
             // An empty wg string yields 4, while "3" yields 3.
             EXPECT_EQ(list[0].wg, 4);
             EXPECT_EQ(list[1].wg, 3);
         }},
        {"KSKSINFO second item missing",
         Msg("KSKSINFO", "\"count\":\"2\",\"0\":{" + ksInfoItem + ",\"wg\":\"1\"}"),
         false,
         {17, 7},
         nullptr},
        {"KSKSINFO numeric count", Msg("KSKSINFO", R"("count":2)"), false, {17, 7}, nullptr},
        {"KSKSINFO count without digits",
         Msg("KSKSINFO", R"("count":"x2")"),
         true,
         {},
         [](CAnalyze* a) { EXPECT_TRUE(As<CAnalyzeKDGETKSINFO>(a).m_pList->empty()); }},
        {"KSKSINFO absent count", Msg("KSKSINFO"), false, {17, 7}, nullptr},
        {"GETWGDM",
         Msg("GETWGDM", R"("count":"1","0":{"dm":"01","mc":"m","code":"c","wgshort":"w","name":"n"})"),
         true,
         {},
         [](CAnalyze* a) {
             auto& list = *As<CAnalyzeKDGETWGDM>(a).m_pList;
             ASSERT_EQ(list.size(), 1u);
             // Each member holds a distinct string, so the concatenation "01mcwn" checks that all
             // five members map to the right keys.
             EXPECT_EQ(list[0].dm + list[0].mc + list[0].code + list[0].wgshort + list[0].name, L"01mcwn");
         }},
        {"KDGETKCXX",
         Msg("KDGETKCXX", R"("count":" 1","0":{"kch":"1","kscc":"2","wlkcid":"3","wlkcmc":"4"})"),
         true,
         {},
         [](CAnalyze* a) {
             auto& list = *As<CAnalyzeKDGETKCXX>(a).m_pList;
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0].kch + list[0].kscc + list[0].wlkcid + list[0].wlkcmc, L"1234");
         }},
        {"KDGETKCXX item not an object", Msg("KDGETKCXX", R"("count":"1","0":5)"), false, {17, 7}, nullptr},
        {"KDJKYLIST",
         Msg("KDJKYLIST", R"("count":"2","0":{"jykname":"j","xm":"x","xb":"","zg":"1","mobile":"m",)"
                          R"("password":"p"},"1":{"jykname":"k","xm":"y","xb":"0","zg":"","mobile":"",)"
                          R"("password":""}})"),
         true,
         {},
         [](CAnalyze* a) {
             auto& list = *As<CAnalyzeKDJKYLIST>(a).m_pList;
             ASSERT_EQ(list.size(), 2u);
             EXPECT_EQ(list[0].jykname, L"j");
             // An empty xb or zg yields 2, while "1" yields 1 and "0" yields 0.
             EXPECT_EQ(list[0].xb, 2);
             EXPECT_EQ(list[0].zg, 1);
             EXPECT_EQ(list[1].xb, 0);
             EXPECT_EQ(list[1].zg, 2);
         }},
        {"KDJKYLIST spelled like KDJKXX",
         Msg("KDJKYLIST", R"("count":"1","0":{"jkyname":"j"})"),
         false,
         {17, 7},
         nullptr},
        {"KDJKXX",
         Msg("KDJKXX", R"("count":"1","0":{"jkyname":"j","xm":"x","begintime":"b","endtime":"e",)"
                       R"("kch":"k","kscc":"s"}})"),
         true,
         {},
         [](CAnalyze* a) {
             // KDJKXX requires "jkyname" while KDJKYLIST requires "jykname"; the preceding case
             // shows that the other spelling fails. at(0) throws if the list is empty.
             auto& r = As<CAnalyzeKDJKXX>(a).m_pList->at(0);
             EXPECT_EQ(r.jkyname + r.xm + r.begintime + r.endtime + r.kch + r.kscc, L"jxbeks");
         }},
        {"KDKSWGXX",
         Msg("KDKSWGXX", R"("count":"1","0":{"sfzh":"s","mc":"m","wgshort":"w","bz":"b","time":"t"})"),
         true,
         {},
         [](CAnalyze* a) {
             auto& r = As<CAnalyzeKDKSWGXX>(a).m_pList->at(0);
             EXPECT_EQ(r.sfzh + r.mc + r.wgshort + r.bz + r.time, L"smwbt");
         }},
        {"TESTCASE",
         Msg("TESTCASE", R"("count":"1","0":{"zkzh":"z","name":"n","kksj":"k","jjsj":"j"})"),
         true,
         {},
         [](CAnalyze* a) {
             auto& r = As<CAnalyzeTestCase>(a).m_pList->at(0);
             EXPECT_EQ(r.zkzh + r.name + r.kksj + r.jjsj, L"znkj");
         }},
        {"KSQK",
         Msg("KSQK", R"("count":"1","0":{"kscc":"12a","zkzh":"z","name":"n","sex":"s"})"),
         true,
         {},
         [](CAnalyze* a) {
             auto& r = As<CAnalyzeKDQKKS>(a).m_pList->at(0);
             // kscc "12a" becomes 12: only the leading digits are read, and trailing text is
             // ignored rather than failing the item.
             EXPECT_EQ(r.kscc, 12);
             EXPECT_EQ(r.zkzh + r.name + r.sex, L"zns");
         }},
        {"KSWJ",
         Msg("KSWJ", R"("count":"1","0":{"zkzh":"z","name":"n","wjlx":"l","wjxq":"q","bz":"b","wjsj":"s"})"),
         true,
         {},
         [](CAnalyze* a) {
             auto& r = As<CAnalyzeKDWJKS>(a).m_pList->at(0);
             EXPECT_EQ(r.zkzh + r.name + r.wjlx + r.wjxq + r.bz + r.wjsj, L"znlqbs");
         }},
    });
}

TEST_F(AnalyzersTest, ExplainHasPlainMembersBesideItsList)
{
    // Every one of these plain members is required: the case without them fails with 17 then 7. A
    // non-numeric jksetting such as "x" still reads as 0.
    const std::string plain = R"("name":"Exam","ksms":"1","dckssj":"90","ksjg":"2","exambegintime":"b",)"
                              R"("examendtime":"e","autosaveinteraval":"30","cztautosavetinerval":"60",)"
                              R"("tqjjsj":"15","jksetting":"x")";
    // The last case is truncated JSON: AnalyzeCmd returns false and no status code is reported at
    // all, unlike a member error.
    Run({
        {"KDEXPLAIN",
         Msg("KDEXPLAIN", plain + R"(,"count":"1","0":{"ksccid":"12","ksccstarttime":"2016-05-04 09:00:00",)"
                                  R"("ksccendtime":"2016/05/04 11:00:00"})"),
         true,
         {},
         [](CAnalyze* a) {
             auto& s = As<CAnalyzeKDEXPLAIN>(a);
             EXPECT_EQ(s.m_strName, L"Exam");
             EXPECT_EQ(s.m_nKsms, 1);
             EXPECT_EQ(s.m_nDckssj, 90);
             EXPECT_EQ(s.m_nKsjg, 2);
             EXPECT_EQ(s.m_strExamBeginTime, L"b");
             EXPECT_EQ(s.m_nAutoSaveInterval, 30);
             EXPECT_EQ(s.m_nCztAutoSaveInterval, 60);
             EXPECT_EQ(s.m_nTqjjsj, 15);
             EXPECT_EQ(s.m_nJkSetting, 0);
             ASSERT_EQ(s.m_pList->size(), 1u);
             EXPECT_EQ(s.m_pList->at(0).ksccid, 12);
             EXPECT_EQ(s.m_pList->at(0).ksccstarttime, L"2016-05-04 09:00:00");
             // Each list item keeps its start time as text and also parses both the start and the
             // end into SystemTime, with dashes and slashes accepted.
             ExpectTime(s.m_pList->at(0).tmStart, 2016, 5, 4, 9, 0, 0);
             ExpectTime(s.m_pList->at(0).tmEnd, 2016, 5, 4, 11, 0, 0);
         }},
        {"KDEXPLAIN empty list",
         Msg("KDEXPLAIN", plain + R"(,"count":"0")"),
         true,
         {},
         [](CAnalyze* a) { EXPECT_TRUE(As<CAnalyzeKDEXPLAIN>(a).m_pList->empty()); }},
        {"KDEXPLAIN missing plain member", Msg("KDEXPLAIN", R"("count":"0")"), false, {17, 7}, nullptr},
        {"KDEXPLAIN unparsable inside",
         Msg("KDEXPLAIN", plain + R"(,"count":"0","x":[)"),
         false,
         {},
         nullptr},
    });
}

TEST_F(AnalyzersTest, LoginSetsTheClockThroughTheSetterOnly)
{
    std::mutex lock;
    std::vector<SystemTime> set;
    // Records every time the login analyzer passes to the clock setter; the mutex guards the
    // vector against the setter being called from another thread.
    tallyro::SetClockSetter([&](const SystemTime& st) {
        std::lock_guard<std::mutex> guard(lock);
        set.push_back(st);
        return true;
    });
    // The refused case uses raw text with result "0": AnalyzeCmd still returns true, code 15 is
    // reported, and no analyzer reaches the observer.
    Run({
        {"KDLOGIN slashes",
         Msg("KDLOGIN", R"("time":"2016/05/04 09:03:07","logresult":1)"),
         true,
         {},
         [](CAnalyze* a) {
             EXPECT_EQ(As<CAnalyzrsLogin>(a).m_strTime, L"2016/05/04 09:03:07");
             EXPECT_EQ(As<CAnalyzrsLogin>(a).m_nLogResult, 1);
         }},
        {"KDLOGIN dashes", Msg("KDLOGIN", R"("time":"2016-05-04 09:03:07")"), true, {}, nullptr},
        {"KDLOGIN refused",
         R"({"cmd":"KDLOGIN","result":"0","time":"2017/01/01 00:00:00"})",
         true,
         {15},
         nullptr},
        {"KDLOGIN time not a string", Msg("KDLOGIN", R"("time":20160504)"), false, {17, 7}, nullptr},
        {"KDLOGIN logresult a string",
         Msg("KDLOGIN", R"("time":"2018/01/01 00:00:00","logresult":"1")"),
         false,
         {17, 7},
         nullptr},
    });
    // Replaced before the checks, because the recording setter captures lock and set, which are
    // destroyed when this test returns.
    tallyro::SetClockSetter([](const SystemTime&) { return false; });
    std::lock_guard<std::mutex> guard(lock);
    // Of the five logins, only the first sets the clock: the dash form, the refusal and both type
    // failures leave it untouched.
    ASSERT_EQ(set.size(), 1u);
    ExpectTime(set[0], 2016, 5, 4, 9, 3, 7);
    // The time handed to the setter carries 999 milliseconds, a value that comes from the analyzer
    // rather than from the message.
    EXPECT_EQ(set[0].wMilliseconds, 999);
}

TEST_F(AnalyzersTest, RegistrationReadsItsMembers)
{
    const std::string text =
        Msg("XSREGISTERINFO", "\"zkzh\":\"65246291\",\"sfzh\":\"110\",\"xm\":\"" + kUtf8Zhang +
                                  "\",\"xb\":\"1\",\"ksh\":\"k\",\"kscc\":\"3\",\"kch\":\"c\","
                                  "\"pic\":\"p.jpg\"");
    // Builds the analyzer directly and calls AnalyzeData with the raw text and its length,
    // bypassing dispatch and the observer, so its members can be read afterwards.
    CAnalyzrsREGISTERINFO analyzer(5, &client);
    analyzer.m_pData = text.data();
    analyzer.m_nDataLen = static_cast<int32_t>(text.size());
    analyzer.AnalyzeData();
    EXPECT_EQ(analyzer.m_strZkzh, L"65246291");
    EXPECT_EQ(analyzer.m_strSfzh, L"110");
    EXPECT_EQ(analyzer.m_strXm, L"张三");
    // The four single-character members are concatenated, so any member read from the wrong key
    // changes "1k3c".
    EXPECT_EQ(analyzer.m_strXb + analyzer.m_strKsh + analyzer.m_strKscc + analyzer.m_strKch, L"1k3c");
    EXPECT_EQ(analyzer.m_strPic, L"p.jpg");

    // A member missing or not a string fails without a status of its own (7 from the dispatch).
    Run({{"XSREGISTERINFO without pic",
          Msg("XSREGISTERINFO", R"("zkzh":"1","sfzh":"","xm":"","xb":"","ksh":"",)"
                                R"("kscc":"","kch":"")"),
          false,
          {7},
          nullptr}});
}

// Failure lines name the analyzer's own source file and line, not the shared base.
TEST(AnalyzerLogLines, NameTheAnalyzersOwnFileAndLine)
{
    linktest::TempDir dir;
    tallyro::LogManager log;
    // The trailing slash makes the directory a path prefix for the log files.
    log.SetLoggerPath(0, dir.Path() + "/");
    log.SetLoggerDisplay(0, false);
    log.Start();
    // Installed globally so the analyzers' failure lines reach this manager; it is cleared again
    // before Stop so nothing logs into a stopped manager.
    tallyro::SetLogManager(&log);
    FakeContext context;
    CLogicClient client(context, tallyro::OfflineTransportFactory());
    // Each message fails in a different analyzer because of a member with the wrong type.
    for (const std::string& text : {Msg("KDEXPLAIN", R"("count":0)"), Msg("KDLOGIN", R"("time":5)"),
                                    Msg("KSKSINFO", R"("count":2)"), Msg("XSREGISTERINFO", R"("zkzh":1)")}) {
        EXPECT_FALSE(client.AnalyzeCmd(text.data(), static_cast<int>(text.size()))) << text;
    }
    tallyro::SetLogManager(nullptr);
    log.Stop();

    std::string all;
    // Every file in the directory is read, because the log file names are not fixed by this test.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        all += linktest::ReadFile(entry.path().string());
    }
    // Group 1 is the failure text, group 2 the function name, group 3 the source file name in
    // parentheses, and group 4 the line number.
    const std::regex site(
        R"rx("(Analyze \w+ parse Exception|Analyzrq login parse Exception)" (\S+) \(([^)]+)\):(\d+))rx");
    int lines = 0;
    for (std::sregex_iterator it(all.begin(), all.end(), site), end; it != end; ++it, ++lines) {
        const std::string function = (*it)[2];
        // Only the registration analyzer is expected in RegisterInfo.cpp; the other three are
        // expected in Analyzers.cpp.
        EXPECT_EQ((*it)[3].str(),
                  function.find("REGISTERINFO") != std::string::npos ? "RegisterInfo.cpp" : "Analyzers.cpp")
            << (*it)[0];
        EXPECT_GT(std::stoi((*it)[4]), 0) << (*it)[0];
    }
    // Exactly four matches: one failure line per message above, with none from the shared base.
    EXPECT_EQ(lines, 4) << all;
}

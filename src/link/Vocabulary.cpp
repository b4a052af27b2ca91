/*
 * Holds the wire names of commands and of message fields. A command's id is its row in
 * kCommandNames: FindCommandId maps a received name to that row and CommandName maps a row back,
 * both bounded by kCommandCount. Each fields table lists one message's JSON keys, which callers
 * pick by position, as RegisterInfo reads kRegisterInfo[0] to [7].
 */
#include "link/Vocabulary.h"

#include <cstring>

namespace tallyro {

// Row order is the id: KDHEART is 0, XSREGISTERINFO 5 and XSSUBMIT 6, so inserting a name
// renumbers every later command. Each name, with its terminating zero, must fit in kNameSlot
// bytes.
const char kCommandNames[kCommandCount + 1][kNameSlot] = {
    "KDHEART",       "XSHEART",        "MTHEART",      "ZJHEART",
    "KDLOGIN",       "XSREGISTERINFO", "XSSUBMIT",     "XSOFFLINE",
    "STARTTEST",     "ENDTEST",        "QK",           "KSKSINFO",
    "GETWGDM",       "DOWNKDDATA",     "SETWG",        "FORCESUBMIT",
    "KDGETKDDATARS", "KDPINGKSSERVER", "KDGETKCXX",    "KDGETKDXX",
    "KDADDJKY",      "KDJKYLIST",      "KDJKYDEL",     "KDJKXX",
    "KDJKXXDEL",     "KDKSWGXX",       "KDUPLOADDATA", "GETKDUPLOADSTATE",
    "KDEXPLAIN",     "TESTCASE",       "KSQK",         "KSWJ",
    "KDUPFTPSTATE",  "KDDOWNFTPSTATE", "KDEXAMTIME",   "KSLASTHEARTTIME",
    "KDTESTFLAGS",   "RUNERROR",       "result",
};

int32_t FindCommandId(const std::string& name)
{
    for (int32_t id = 0; id < kCommandCount; ++id) {
        const char* entry = kCommandNames[id];
        // Lengths are compared before bytes, so a name is found only on an exact, case-sensitive
        // match: "XSSUBMIT" gives 6, while "XSSUBMITX" or "xssubmit" fall through to -1.
        if (name.size() == std::strlen(entry) && std::memcmp(name.data(), entry, name.size()) == 0) {
            return id;
        }
    }
    return -1;
}

const char* CommandName(int32_t id)
{
    // An id outside 0..kCommandCount-1, such as FindCommandId's -1, gives an empty name instead of
    // reading past the table.
    return id >= 0 && id < kCommandCount ? kCommandNames[id] : "";
}

namespace fields {
// Keys sit at fixed positions that callers index: user is index 1 here but index 5 in kHeartFull,
// where time is index 12.
const char kHeartShort[3][kNameSlot] = {"cmd", "user", "time"};
const char kHeartFull[13][kNameSlot] = {"cmd",      "mainversion", "filelist", "operversion", "wbversion",
                                        "user",     "type",        "os",       "memory",      "screen",
                                        "harddisk", "mac",         "time"};
// SendSubmit fills these in order: the command name, the zkzh argument as an ANSI string, then the
// integer type.
const char kSubmit[3][kNameSlot] = {"cmd", "id", "type"};
const char kLogin[2][kNameSlot] = {"time", "logresult"};
const char kRegisterInfo[8][kNameSlot] = {"zkzh", "sfzh", "xm", "xb", "ksh", "kscc", "kch", "pic"};
const char kKsInfo[9][kNameSlot] = {"count", "zkzh", "xm", "xb", "sfzh", "kskm", "ip", "zt", "wg"};
const char kWgdm[6][kNameSlot] = {"count", "dm", "mc", "code", "wgshort", "name"};
const char kStepPer[2][kNameSlot] = {"step", "per"};
const char kDataStatus[3][kNameSlot] = {"step", "per", "time"};
const char kDataStatusTime[6][kNameSlot] = {"ready", "download", "extract", "storage", "predata", "finished"};
const char kPing[1][kNameSlot] = {"state"};
const char kKcxx[5][kNameSlot] = {"count", "kch", "kscc", "wlkcid", "wlkcmc"};
const char kKdxx[2][kNameSlot] = {"kddm", "kdmc"};
const char kJkyList[7][kNameSlot] = {"count", "jykname", "xm", "xb", "zg", "mobile", "password"};
const char kJkxx[7][kNameSlot] = {"count", "jkyname", "xm", "begintime", "endtime", "kch", "kscc"};
const char kKsWgxx[6][kNameSlot] = {"count", "sfzh", "mc", "wgshort", "bz", "time"};
const char kUploadStateTime[5][kNameSlot] = {"ready", "getstudent", "compress", "upload", "finished"};
const char kExplain[11][kNameSlot] = {"count",
                                      "name",
                                      "ksms",
                                      "dckssj",
                                      "ksjg",
                                      "exambegintime",
                                      "examendtime",
                                      "autosaveinteraval",
                                      "cztautosavetinerval",
                                      "tqjjsj",
                                      "jksetting"};
const char kExplainItem[3][kNameSlot] = {"ksccid", "ksccstarttime", "ksccendtime"};
const char kTestCase[5][kNameSlot] = {"count", "zkzh", "name", "kksj", "jjsj"};
const char kQk[5][kNameSlot] = {"count", "kscc", "zkzh", "name", "sex"};
const char kWj[7][kNameSlot] = {"count", "zkzh", "name", "wjlx", "wjxq", "bz", "wjsj"};
// The upload and download state tables share exist_data and pre_finished at positions 1 and 2;
// only the first key differs.
const char kUpFtpState[3][kNameSlot] = {"uploading", "exist_data", "pre_finished"};
const char kDownFtpState[3][kNameSlot] = {"downing", "exist_data", "pre_finished"};
const char kExamTime[2][kNameSlot] = {"begintime", "endtime"};
const char kLastHeartTime[1][kNameSlot] = {"time"};
const char kTestFlags[1][kNameSlot] = {"flag"};
} // namespace fields

} // namespace tallyro

// The command vocabulary of the exam-site protocol and the member names of its messages.
// A command's id is its position in the vocabulary; names are compared byte for byte.
#pragma once

#include <cstdint>
#include <string>

namespace tallyro {

constexpr int32_t kCommandCount = 38;
constexpr size_t kNameSlot = 32;

enum CommandId : int32_t
{
    CMD_KDHEART = 0,
    CMD_XSHEART = 1,
    CMD_MTHEART = 2,
    CMD_ZJHEART = 3,
    CMD_KDLOGIN = 4,
    CMD_XSREGISTERINFO = 5,
    CMD_XSSUBMIT = 6,
    CMD_XSOFFLINE = 7,
    CMD_STARTTEST = 8,
    CMD_ENDTEST = 9,
    CMD_QK = 10,
    CMD_KSKSINFO = 11,
    CMD_GETWGDM = 12,
    CMD_DOWNKDDATA = 13,
    CMD_SETWG = 14,
    CMD_FORCESUBMIT = 15,
    CMD_KDGETKDDATARS = 16,
    CMD_KDPINGKSSERVER = 17,
    CMD_KDGETKCXX = 18,
    CMD_KDGETKDXX = 19,
    CMD_KDADDJKY = 20,
    CMD_KDJKYLIST = 21,
    CMD_KDJKYDEL = 22,
    CMD_KDJKXX = 23,
    CMD_KDJKXXDEL = 24,
    CMD_KDKSWGXX = 25,
    CMD_KDUPLOADDATA = 26,
    CMD_GETKDUPLOADSTATE = 27,
    CMD_KDEXPLAIN = 28,
    CMD_TESTCASE = 29,
    CMD_KSQK = 30,
    CMD_KSWJ = 31,
    CMD_KDUPFTPSTATE = 32,
    CMD_KDDOWNFTPSTATE = 33,
    CMD_KDEXAMTIME = 34,
    CMD_KSLASTHEARTTIME = 35,
    CMD_KDTESTFLAGS = 36,
    CMD_RUNERROR = 37,
};

// The vocabulary in id order, each name in a fixed slot; "result" has the slot after it.
extern const char kCommandNames[kCommandCount + 1][kNameSlot];
constexpr int32_t kResultSlot = kCommandCount;
constexpr const char* kCmdMember = "cmd";

// The id of a command name, or -1 when the vocabulary has no such name.
int32_t FindCommandId(const std::string& name);
// The name of an id 0 to 37, or "" outside the vocabulary.
const char* CommandName(int32_t id);

// Member names per message, read by index. For a message with a list, index 0 names the
// count member and the item members follow.
using FieldTable = const char (*)[kNameSlot];
namespace fields {
extern const char kHeartShort[3][kNameSlot];
extern const char kHeartFull[13][kNameSlot];
extern const char kSubmit[3][kNameSlot];
extern const char kLogin[2][kNameSlot];
extern const char kRegisterInfo[8][kNameSlot];
extern const char kKsInfo[9][kNameSlot];
extern const char kWgdm[6][kNameSlot];
extern const char kStepPer[2][kNameSlot];
extern const char kDataStatus[3][kNameSlot];
extern const char kDataStatusTime[6][kNameSlot];
extern const char kPing[1][kNameSlot];
extern const char kKcxx[5][kNameSlot];
extern const char kKdxx[2][kNameSlot];
extern const char kJkyList[7][kNameSlot];
extern const char kJkxx[7][kNameSlot];
extern const char kKsWgxx[6][kNameSlot];
extern const char kUploadStateTime[5][kNameSlot];
extern const char kExplain[11][kNameSlot];
extern const char kExplainItem[3][kNameSlot];
extern const char kTestCase[5][kNameSlot];
extern const char kQk[5][kNameSlot];
extern const char kWj[7][kNameSlot];
extern const char kUpFtpState[3][kNameSlot];
extern const char kDownFtpState[3][kNameSlot];
extern const char kExamTime[2][kNameSlot];
extern const char kLastHeartTime[1][kNameSlot];
extern const char kTestFlags[1][kNameSlot];
} // namespace fields

} // namespace tallyro

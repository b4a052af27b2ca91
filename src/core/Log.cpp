/*
 * Turns a call site into one log line for logger 0. LogAtCallSite checks the registered manager
 * first, copies the message into a bounded buffer, reduces __PRETTY_FUNCTION__ to a qualified name
 * and passes both, with a code address, to WriteLog. The manager pointer is atomic, so a reader on
 * another thread sees either the old pointer or the new one. Name reduction runs in a fixed order:
 * lambda suffix, template binding, parameter list, return type, then template arguments.
 */
#include "core/Log.h"

#include "core/LogManager.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

namespace tallyro {
namespace {

std::atomic<LogManager*> g_manager{nullptr};

// Messages longer than 2047 bytes are cut, because one byte is kept for the terminator.
constexpr size_t kMessageCapacity = 2048;

// Trims only spaces. An empty or all-space string becomes empty, because find_first_not_of then
// returns npos.
void TrimBlanks(std::string& s)
{
    size_t first = s.find_first_not_of(' ');
    size_t last = s.find_last_not_of(' ');
    s = first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

bool IsOpening(char c)
{
    return c == '(' || c == '<' || c == '[' || c == '{';
}
bool IsClosing(char c)
{
    return c == ')' || c == '>' || c == ']' || c == '}';
}

// Position of the bracket that opens the one closing at `close`, or npos.
size_t MatchingOpen(const std::string& s, size_t close)
{
    int depth = 0;
    // Walks backward from close inclusive. The closing bracket itself raises depth to 1, so the
    // opener that brings depth back to 0 is its match. Every bracket kind counts alike: for
    // "f(a<b>)" with close 6, the scan returns 1.
    for (size_t i = close + 1; i-- > 0;) {
        if (IsClosing(s[i])) {
            ++depth;
        } else if (IsOpening(s[i]) && --depth == 0) {
            return i;
        }
    }
    return std::string::npos;
}

// Start of the keyword "operator" when it names the function, else npos.
size_t FindOperator(const std::string& s)
{
    // Takes the last occurrence that starts the string or follows ':' or a blank, and that is not
    // followed by an identifier character. So "A::operator<" matches, but "my_operator" and
    // "operators" do not.
    for (size_t pos = s.rfind("operator"); pos != std::string::npos;
         pos = pos == 0 ? std::string::npos : s.rfind("operator", pos - 1)) {
        const bool startsName = pos == 0 || s[pos - 1] == ':' || s[pos - 1] == ' ';
        const char next = pos + 8 < s.size() ? s[pos + 8] : '\0';
        const bool endsWord = !(std::isalnum(static_cast<unsigned char>(next)) || next == '_');
        if (startsName && endsWord) {
            return pos;
        }
    }
    return std::string::npos;
}

// Drops every '<' ... '>' run with its contents, so "std::vector<int>::push_back" becomes
// "std::vector::push_back". A '>' with no open '<' is kept.
std::string WithoutTemplateArguments(const std::string& s)
{
    std::string out;
    int depth = 0;
    for (char c : s) {
        if (c == '<') {
            ++depth;
        } else if (c == '>' && depth > 0) {
            --depth;
        } else if (depth == 0) {
            out += c;
        }
    }
    return out;
}

} // namespace

LogManager* GetLogManager()
{
    return g_manager.load();
}
void SetLogManager(LogManager* manager)
{
    g_manager.store(manager);
}

std::string QualifiedFunctionName(const char* prettyFunction)
{
    if (prettyFunction == nullptr) {
        return std::string();
    }
    std::string s = prettyFunction;
    // A lambda is reported as the function that holds it.
    size_t lambda = s.find("::<lambda");
    if (lambda != std::string::npos) {
        s.erase(lambda);
    }
    TrimBlanks(s);
    // Template bindings: " [with T = int]" (GCC) or " [T = int]" (Clang).
    if (!s.empty() && s.back() == ']') {
        // Cuts from the '[' that matches the final ']', so "void f(T) [with T = int]" becomes
        // "void f(T)".
        size_t open = MatchingOpen(s, s.size() - 1);
        if (open != std::string::npos) {
            s.erase(open);
            TrimBlanks(s);
        }
    }
    // The parameter list is the last bracketed group; qualifiers after it go with it.
    size_t close = s.rfind(')');
    if (close != std::string::npos) {
        size_t open = MatchingOpen(s, close);
        // Requiring open > 0 stops a string that starts with its only bracket group from being
        // erased to nothing.
        if (open != std::string::npos && open > 0) {
            s.erase(open);
            TrimBlanks(s);
        }
    }
    // The name is the last blank-separated word outside brackets; an operator's symbol stays whole.
    size_t op = FindOperator(s);
    std::string head = op == std::string::npos ? s : s.substr(0, op);
    std::string tail = op == std::string::npos ? std::string() : s.substr(op);
    int depth = 0;
    size_t start = 0;
    // A blank counts only outside brackets. So "void Box<int, char>::Put" splits after "void", not
    // inside the arguments. With no blank, the whole head is the name.
    for (size_t i = head.size(); i-- > 0;) {
        const char c = head[i];
        if (IsClosing(c)) {
            ++depth;
        } else if (IsOpening(c)) {
            --depth;
        } else if (c == ' ' && depth == 0) {
            start = i + 1;
            break;
        }
    }
    return WithoutTemplateArguments(head.substr(start)) + tail;
}

void LogAtCallSite(int level, const std::string& message, const char* file, int line,
                   const char* prettyFunction, const void* address)
{
    LogManager* manager = GetLogManager();
    // Only logger 0 is asked, and the test comes before any copy or name parsing, so a disabled
    // level costs just this check.
    if (manager == nullptr || !manager->IsLevelEnabled(0, level)) {
        return;
    }
    char buffer[kMessageCapacity];
    const size_t length = std::min(message.size(), kMessageCapacity - 1);
    std::memcpy(buffer, message.data(), length);
    buffer[length] = '\0';
    const std::string function = QualifiedFunctionName(prettyFunction);
    // The manager turns this address into the module name printed on the line.
    if (address == nullptr) {
        address = __builtin_return_address(0);
    }
    manager->WriteLog(0, level, "Vantorix", buffer, file, line, function.c_str(), address);
}

} // namespace tallyro

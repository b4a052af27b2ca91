// libbrimwell.so as a caller sees it: loaded at run time, reached only through its exports.
#include "Brimwell.h"
#include "SoapTestServer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>

#include <string>

using namespace tallyro::test;

namespace {
class Library : public ::testing::Test
{
protected:
    void SetUp() override
    {
        handle = dlopen(TALLYRO_BIN_DIR "/libbrimwell.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        // Each pointer is cast through decltype of its own field, so each signature is written
        // only once, in the field declaration.
        create = reinterpret_cast<decltype(create)>(dlsym(handle, "CreateWBInterface"));
        destroy = reinterpret_cast<decltype(destroy)>(dlsym(handle, "DestroyWBInterface"));
        alloc = reinterpret_cast<decltype(alloc)>(dlsym(handle, "SysAllocString"));
        allocLen = reinterpret_cast<decltype(allocLen)>(dlsym(handle, "SysAllocStringLen"));
        freeString = reinterpret_cast<decltype(freeString)>(dlsym(handle, "SysFreeString"));
        length = reinterpret_cast<decltype(length)>(dlsym(handle, "SysStringLen"));
        // A null pointer here means dlsym did not find that export; one check covers all six.
        ASSERT_TRUE(create && destroy && alloc && allocLen && freeString && length);
    }
    void TearDown() override
    {
        // TearDown still runs after a failed SetUp, when handle can still be null.
        if (handle != nullptr)
            dlclose(handle);
    }

    void* handle = nullptr;
    // create stores the new object through its argument when that argument is not null, and also
    // returns it.
    IBrimwellDll* (*create)(IBrimwellDll**) = nullptr;
    // destroy takes the caller's pointer by address so it can reset that pointer to null.
    void (*destroy)(IBrimwellDll**) = nullptr;
    BSTR (*alloc)(const char16_t*) = nullptr;
    BSTR (*allocLen)(const char16_t*, unsigned int) = nullptr;
    void (*freeString)(BSTR) = nullptr;
    unsigned int (*length)(BSTR) = nullptr;
};
} // namespace

TEST_F(Library, CreateCallAndDestroy)
{
    SoapTestServer server;
    server.PushBytes(HttpReply(200, SoapResultBody("Login", "\xE4\xB8\xAD-ok")));

    // The non-null sentinel value lets the next assertion prove that create really overwrote the
    // out-parameter.
    IBrimwellDll* service = reinterpret_cast<IBrimwellDll*>(0x1);
    ASSERT_EQ(create(&service), service);
    ASSERT_NE(service, nullptr);
    EXPECT_FALSE(service->IsUrlSet());
    const std::string url = server.Url();
    // The URL is plain ASCII, so widening each char to char16_t is an exact conversion.
    service->SetServiceUrl(std::u16string(url.begin(), url.end()));
    EXPECT_TRUE(service->IsUrlSet());

    BSTR out = nullptr;
    // Login returns 0 on success; the integer 3 appears in the request body as the usertype
    // element, which is checked below.
    ASSERT_EQ(service->Login(&out, u"adm", u"pw", 3), 0);
    ASSERT_NE(out, nullptr);
    // The multibyte prefix of the reply arrives as one UTF-16 unit, which with "-ok" makes 4
    // units.
    EXPECT_EQ(length(out), 4u);
    EXPECT_EQ(std::u16string(out, length(out)), u"\u4E2D-ok");
    // The string came from the library, so it is released with the library's own free function.
    freeString(out);
    EXPECT_EQ(service->GetHttpStatus(), 200);
    EXPECT_NE(BodyOf(server.Requests().at(0).bytes).find("<usertype>3</usertype>"), std::string::npos);

    destroy(&service);
    EXPECT_EQ(service, nullptr);
    destroy(&service); // holds null: nothing happens
    destroy(nullptr);

    IBrimwellDll* unstored = create(nullptr); // no place to store it: still returned
    ASSERT_NE(unstored, nullptr);
    destroy(&unstored);
}

TEST_F(Library, StringAllocatorIsExported)
{
    // alloc measures up to the terminator, so "abc" gives length 3.
    BSTR s = alloc(u"abc");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(length(s), 3u);
    freeString(s);
    // allocLen copies exactly the given count, here the first 2 units of "abcdef".
    BSTR t = allocLen(u"abcdef", 2);
    EXPECT_EQ(std::u16string(t, length(t)), u"ab");
    freeString(t);
}

// The six names resolved in SetUp must be visible; internal symbols looked up by their mangled
// names must not resolve.
TEST_F(Library, OnlyTheSixEntryPointsAreExported)
{
    // Internal classes stay inside the library.
    EXPECT_EQ(dlsym(handle, "_ZN3CTK5CCTKTC1Ev"), nullptr);
    EXPECT_EQ(dlsym(handle, "_ZN7tallyro12Utf8ToUtf16ERKNSt7__cxx1112basic_stringIcSt11char_"
                            "traitsIcESaIcEEERNS1_IDsS2_IDsESaIDsEEE"),
              nullptr);
}

#if defined(__GNUC__) && !defined(_WIN32)
namespace {
// The function-table index of a virtual member function (Itanium C++ ABI: the pointer to member
// holds 1 + the byte offset in the table).
template <class Member> long Slot(Member member)
{
    // Raw mirrors the two-word Itanium layout of a member function pointer: a pointer or
    // vtable-offset word, followed by a this-adjustment.
    struct Raw
    {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } raw;
    static_assert(sizeof(Member) == sizeof(Raw), "Itanium pointer to member");
    // memcpy reads the bytes without breaking aliasing rules, which a reinterpret_cast of the
    // member pointer would do.
    std::memcpy(&raw, &member, sizeof raw);
    // Slot i is stored as 1 + i × sizeof(void*); on 64-bit, a stored value of 9 gives (9 − 1) / 8
    // = 1.
    return static_cast<long>((raw.ptr - 1) / sizeof(void*));
}
} // namespace

TEST(LibraryInterface, FunctionTableFollowsTheDeclarationOrder)
{
    // The entries are listed in declaration order, so each index must equal its function-table
    // slot, with no gaps and no reordering.
    const long slots[] = {
        Slot(&IBrimwellDll::IsUrlSet),
        Slot(&IBrimwellDll::GetHttpStatus),
        Slot(&IBrimwellDll::GetClientError),
        Slot(&IBrimwellDll::GetChapterList),
        Slot(&IBrimwellDll::GetKeypointList),
        Slot(&IBrimwellDll::GetTKDMByType),
        Slot(&IBrimwellDll::InsAndUpdTksinglechoice),
        Slot(&IBrimwellDll::InsAndUpdTkjudgment),
        Slot(&IBrimwellDll::InsAndUpdTkfillin),
        Slot(&IBrimwellDll::InsAndUpdTkoperation),
        Slot(&IBrimwellDll::GetTksByType),
        Slot(&IBrimwellDll::GetTksByTypeAlt),
        Slot(&IBrimwellDll::DelTk),
        Slot(&IBrimwellDll::BatchDelTk),
        Slot(&IBrimwellDll::Login),
        Slot(&IBrimwellDll::GetTkNumInfo),
        Slot(&IBrimwellDll::SetServiceUrl),
        Slot(&IBrimwellDll::CombinePaper),
        Slot(&IBrimwellDll::ManualCbinePaper),
        Slot(&IBrimwellDll::ReservedCall),
        Slot(&IBrimwellDll::GetZjInfo),
        Slot(&IBrimwellDll::GetTestInfo),
        Slot(&IBrimwellDll::GetExTestDetailInfo),
        Slot(&IBrimwellDll::DelZjInfoByZjid),
        Slot(&IBrimwellDll::DelTestInfoByTestNum),
        Slot(&IBrimwellDll::GetCbProgress),
        Slot(&IBrimwellDll::AddKdAnserPkInfo),
        Slot(&IBrimwellDll::UptKdDownLoadFlags),
    };
    for (long i = 0; i < static_cast<long>(sizeof slots / sizeof slots[0]); ++i)
        EXPECT_EQ(slots[i], i) << "operation " << i;
    // The destructor follows the 28 operations as the last declaration.
}
#endif

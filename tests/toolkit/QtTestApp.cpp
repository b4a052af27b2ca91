#include "QtTestApp.h"

#include <QApplication>
#include <QByteArray>
#include <gtest/gtest.h>

namespace tallyro::testsupport {
namespace {

class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { EnsureQtApplication(); }
};

const auto* g_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

void EnsureQtApplication()
{
    if (QApplication::instance()) {
        return;
    }
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen"); // a caller may choose xcb under Xvfb instead
    }
    static int argc = 1;
    static char name[] = "tallyro_gui_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives until the test program ends
}

} // namespace tallyro::testsupport

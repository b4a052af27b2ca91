// The toolkit pieces the exam screens use: radio groups, attributes, selected state, the report
// list and per-dialog keys.
#include "toolkit/ControlState.h"
#include "toolkit/KeyBindings.h"
#include "toolkit/ListCtrl.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

using namespace tallyro;

TEST(ExamControls, RadioGroupClearsAndReportsTheTickedOne)
{
    QWidget group;
    auto* a = new QRadioButton("A", &group);
    auto* b = new QRadioButton("B", &group);
    EXPECT_EQ(CheckedRadio({a, b}), -1);
    b->setChecked(true);
    EXPECT_EQ(CheckedRadio({a, b}), 1);
    b->setChecked(false); // Qt keeps the tick of an exclusive group
    EXPECT_TRUE(b->isChecked());
    ClearRadioGroup({a, b, nullptr});
    EXPECT_EQ(CheckedRadio({a, b}), -1);
    a->setChecked(true); // still exclusive afterwards
    b->setChecked(true);
    EXPECT_FALSE(a->isChecked());
}

TEST(ExamControls, AttributesAndSelectedState)
{
    QPushButton button("01");
    EXPECT_TRUE(SetAttribute(&button, "colorText", "#ffffff"));
    EXPECT_EQ(button.property("colorText").toString(), QString("#ffffff"));
    EXPECT_TRUE(button.styleSheet().contains("#ffffff"));
    EXPECT_FALSE(SetAttribute(&button, "colorText", "no colour"));
    EXPECT_FALSE(SetAttribute(nullptr, "colorText", "#ffffff"));
    EXPECT_TRUE(SetAttribute(&button, "skin", "tile"));
    EXPECT_EQ(button.property("skin").toString(), QString("tile"));
    EXPECT_FALSE(IsSelected(&button));
    SetSelected(&button, true);
    EXPECT_TRUE(IsSelected(&button));
    SetSelected(&button, false);
    EXPECT_FALSE(IsSelected(&button));

    int clicks = 0;
    SubscribeCommand(&button, [&clicks]() { ++clicks; });
    button.click();
    EXPECT_EQ(clicks, 1);
}

TEST(ExamControls, ListFilledByIndex)
{
    ListCtrl list;
    list.setColumnCount(3);
    EXPECT_EQ(list.InsertItem(5, L"first"), 0); // clamped to the end
    EXPECT_EQ(list.InsertItem(1, L"second"), 1);
    EXPECT_TRUE(list.SetSubItemText(1, 2, L"二"));
    EXPECT_FALSE(list.SetSubItemText(2, 0, L"x"));
    EXPECT_FALSE(list.SetSubItemText(0, 3, L"x"));
    EXPECT_EQ(list.GetSubItemText(1, 2), L"二");
    EXPECT_EQ(list.GetSubItemText(1, 0), L"second");
    EXPECT_EQ(list.GetSubItemText(9, 9), L"");
    list.DeleteAllItems();
    EXPECT_EQ(list.rowCount(), 0);
}

TEST(ExamControls, KeysDoNotFireWhileATextFieldTakesThem)
{
    QWidget window;
    auto* box = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    auto* button = new QPushButton("ok", &window);
    box->addWidget(edit);
    box->addWidget(button);
    int letters = 0;
    int pages = 0;
    KeyBindings keys(&window);
    keys.Bind(QKeySequence(Qt::Key_A), [&letters]() { ++letters; });
    keys.Bind(QKeySequence(Qt::Key_PageDown), [&pages]() { ++pages; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_EQ(letters, 0);
    EXPECT_EQ(edit->text(), QString("a"));
    EXPECT_TRUE(KeyBindings::TextFieldTakes(QKeySequence(Qt::Key_A)));
    EXPECT_FALSE(KeyBindings::TextFieldTakes(QKeySequence(Qt::CTRL | Qt::Key_B)));
    QTest::keyClick(edit, Qt::Key_PageDown); // not typing: the binding fires
    EXPECT_EQ(pages, 1);

    button->setFocus();
    QTest::keyClick(button, Qt::Key_A);
    EXPECT_EQ(letters, 1);
    QTest::keyClick(button, Qt::Key_A, Qt::ShiftModifier); // a capital A
    EXPECT_EQ(letters, 2);
    QTest::keyClick(button, Qt::Key_A, Qt::ControlModifier); // not the letter
    EXPECT_EQ(letters, 2);
    int escapes = 0;
    keys.Bind(QKeySequence(Qt::Key_Escape), [&escapes]() { ++escapes; });
    QTest::keyClick(button, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
    edit->setReadOnly(true);
    edit->setFocus();
    EXPECT_FALSE(KeyBindings::TextFieldTakes(QKeySequence(Qt::Key_A)));
}

#include "toolkit/HostDialog.h"

#include "core/Log.h"
#include "toolkit/LayoutLoader.h"
#include "toolkit/UserMessageEvent.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace tallyro {

// The top-level window of a dialog: routes the close request, private messages and keys to
// its dialog; frameless windows can be dragged by any spot that is not a control.
class HostWindow : public QWidget
{
public:
    HostWindow(HostDialog* dialog, QWidget* owner, Qt::WindowFlags flags)
        : QWidget(owner, flags), m_dialog(dialog)
    {
    }

    void Forget() { m_dialog = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        if (m_dialog) {
            m_dialog->OnCloseRequest();
        }
    }

    void customEvent(QEvent* event) override
    {
        if (event->type() == UserMessageEvent::EventType() && m_dialog) {
            const auto* message = static_cast<UserMessageEvent*>(event);
            m_dialog->OnUserMessage(message->Message(), message->WParam(), message->LParam());
        } else if (event->type() == CallEvent::EventType() && m_dialog) {
            static_cast<CallEvent*>(event)->Run();
        }
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Escape:
            // An exam screen does not go away on Escape.
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            for (QPushButton* button : findChildren<QPushButton*>()) {
                if (button->isDefault() && button->isVisible() && button->isEnabled()) {
                    button->click();
                    event->accept();
                    return;
                }
            }
            break;
        default:
            break;
        }
        QWidget::keyPressEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && (windowFlags() & Qt::FramelessWindowHint)) {
            m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
            m_dragging = true;
        }
        QWidget::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_dragging && (event->buttons() & Qt::LeftButton)) {
            move(event->globalPosition().toPoint() - m_dragOffset);
        }
        QWidget::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        m_dragging = false;
        QWidget::mouseReleaseEvent(event);
    }

private:
    HostDialog* m_dialog;
    QPoint m_dragOffset;
    bool m_dragging = false;
};

namespace {

HostDialog::ModalHook g_modalHook;
std::vector<HostDialog*> g_running;
bool g_quitting = false;
int g_quitCode = IDCANCEL;

} // namespace

HostDialog::HostDialog(std::string layout)
    : m_layout(std::move(layout)), m_guard(std::make_shared<WindowGuard>(nullptr))
{
}

HostDialog::~HostDialog()
{
    ReleaseWindow();
}

QWidget* HostDialog::Window() const
{
    return m_window.data();
}

void HostDialog::SetModalHook(ModalHook hook)
{
    g_modalHook = std::move(hook);
}

void HostDialog::QuitAll(int code)
{
    g_quitting = true;
    g_quitCode = code;
    // Copy: ending a run lets it unregister itself.
    const std::vector<HostDialog*> running = g_running;
    for (HostDialog* dialog : running) {
        dialog->EndDialog(code);
    }
}

void HostDialog::ClearQuit()
{
    g_quitting = false;
}

bool HostDialog::IsQuitting()
{
    return g_quitting;
}

bool HostDialog::CreateHostWindow(QWidget* owner)
{
    if (!owner) {
        owner = QApplication::activeWindow();
    }
    if (!owner && !g_running.empty()) {
        // Activation is asynchronous: the innermost running dialog is the active one.
        owner = g_running.back()->Window();
    }
    auto* window = new HostWindow(this, owner, owner ? Qt::Dialog : Qt::Window);
    QWidget* content = LoadLayout(m_layout, window);
    if (!content) {
        window->Forget();
        delete window;
        return false;
    }
    auto* box = new QVBoxLayout(window);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(content);

    Qt::WindowFlags flags = owner ? Qt::Dialog : Qt::Window;
    if (content->property("frameless").toBool()) {
        flags |= Qt::FramelessWindowHint;
    }
    window->setWindowFlags(flags);
    window->setWindowModality(Qt::ApplicationModal);
    window->setWindowTitle(content->windowTitle());
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    QSize size = content->size().expandedTo(content->minimumSizeHint());
    if (content->property("fixedSize").toBool()) {
        window->setFixedSize(size);
    } else {
        if (content->property("fillScreen").toBool() && area.isValid()) {
            // Exam screens cover the whole screen, never smaller than their layout.
            size = area.size().expandedTo(content->minimumSize());
        }
        window->setMinimumSize(content->minimumSize());
        window->resize(size);
    }
    // Centre on the owner's screen.
    if (area.isValid()) {
        window->move(area.center() - QPoint(size.width() / 2, size.height() / 2) + QPoint(1, 1));
    }

    m_window = window;
    m_guard = std::make_shared<WindowGuard>(window);
    m_destroyedLink = QObject::connect(window, &QObject::destroyed, [this, guard = m_guard]() {
        // Destroyed behind our back (its owner went away): the run ends with -1.
        guard->Detach();
        if (m_running && !m_ended) {
            m_destroyed = true;
            if (m_loop) {
                m_loop->quit();
            }
        }
    });
    ConnectButtons();
    return true;
}

void HostDialog::ConnectButtons()
{
    for (QAbstractButton* button : m_window->findChildren<QAbstractButton*>()) {
        const std::string name = button->objectName().toStdString();
        if (name.empty() || name.rfind("qt_", 0) == 0) {
            continue;
        }
        QObject::connect(button, &QAbstractButton::clicked, m_window,
                         [this, name, button]() { OnCommand(name, button->property("id").toInt()); });
    }
}

void HostDialog::ReleaseWindow()
{
    m_guard->Detach();
    if (m_window) {
        HostWindow* window = m_window.data();
        window->Forget();
        m_window.clear();
        QObject::disconnect(m_destroyedLink);
        window->hide();
        delete window;
    }
}

int HostDialog::DoModal(QWidget* owner)
{
    if (g_quitting) {
        return g_quitCode;
    }
    if (m_running) {
        TLOG_ERROR("modal run of " + m_layout + " is already running");
        return 0;
    }
    m_ended = false;
    m_destroyed = false;
    m_endCode = 0;
    if (!CreateHostWindow(owner)) {
        return 0;
    }
    m_running = true;
    g_running.push_back(this);

    QEventLoop loop;
    m_loop = &loop;
    OnInitDialog();
    if (!m_ended && !m_destroyed && m_window) {
        m_window->show();
        if (QGuiApplication::platformName() != "offscreen") {
            m_window->raise();
        }
        m_window->activateWindow();
        if (g_modalHook) {
            ScheduleModalHook(0);
        }
        loop.exec(QEventLoop::DialogExec);
    }
    m_loop = nullptr;
    g_running.erase(std::remove(g_running.begin(), g_running.end(), this), g_running.end());
    m_running = false;

    const int code = m_ended ? m_endCode : -1;
    ReleaseWindow();
    return code;
}

void HostDialog::ScheduleModalHook(int delayMs)
{
    QTimer::singleShot(delayMs, m_window.data(), [this]() {
        if (!m_running || m_ended || m_destroyed) {
            return;
        }
        if (g_running.empty() || g_running.back() != this) {
            // A dialog opened over this one: the hook meets it once it is on top again.
            ScheduleModalHook(5);
            return;
        }
        // A copy: the hook may replace itself while it runs.
        const ModalHook hook = g_modalHook;
        if (hook) {
            hook(*this);
        }
    });
}

void HostDialog::EndDialog(int code)
{
    if (m_ended || m_destroyed) {
        return;
    }
    m_ended = true;
    m_endCode = code;
    if (m_loop) {
        m_loop->quit();
    }
}

void HostDialog::DestroyWindow()
{
    if (!m_window || m_ended || m_destroyed) {
        return;
    }
    m_destroyed = true;
    m_guard->Detach();
    m_window->hide();
    if (m_loop) {
        m_loop->quit();
    }
}

void HostDialog::Minimize()
{
    if (m_window) {
        m_window->showMinimized();
    }
}

bool HostDialog::PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    return tallyro::PostMessage(m_guard, msg, wParam, lParam);
}

bool HostDialog::ClickButton(const std::string& name)
{
    auto* button = FindChildByName<QAbstractButton>(name);
    if (!button || !button->isEnabled()) {
        return false;
    }
    button->click();
    return true;
}

void HostDialog::RequestClose()
{
    if (m_window) {
        m_window->close();
    }
}

void HostDialog::OnCommand(const std::string& name, int id)
{
    const auto found = m_commands.find(name);
    if (found != m_commands.end()) {
        found->second();
        return;
    }
    DefaultCommand(id);
}

void HostDialog::BindCommand(const std::string& name, std::function<void()> handler)
{
    m_commands[name] = std::move(handler);
}

void HostDialog::DefaultCommand(int id)
{
    if (id == IDOK) {
        EndDialog(IDOK);
    } else if (id == IDCANCEL) {
        EndDialog(IDCANCEL);
    }
}

} // namespace tallyro

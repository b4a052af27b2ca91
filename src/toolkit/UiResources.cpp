/*
 * Resolves "type:name" resource names to files under one opened folder, and lets the application
 * install translators and a style sheet from it. A process-wide provider, guarded by a mutex, is
 * set when a provider is added under the name uidef:xml_init. The application object keeps one
 * application translator and one Qt translator. Each is replaced only after its successor has
 * loaded.
 */
#include "toolkit/UiResources.h"

#include "core/Encoding.h"
#include "core/Log.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <mutex>

namespace tallyro {
namespace {

std::mutex g_uidefLock;
std::shared_ptr<UiResources> g_uidef;

} // namespace

// Returns a copy of the shared pointer taken under the lock, so the caller keeps the provider
// alive even if it is replaced.
std::shared_ptr<UiResources> GetUiDefinition()
{
    std::lock_guard<std::mutex> hold(g_uidefLock);
    return g_uidef;
}

void SetUiDefinition(std::shared_ptr<UiResources> provider)
{
    std::lock_guard<std::mutex> hold(g_uidefLock);
    g_uidef = std::move(provider);
}

bool UiResources::OpenFolder(const std::wstring& folder)
{
    // The root is cleared first, so a failed open leaves the provider closed.
    m_root.clear();
    const QFileInfo info(QDir::current(), QString::fromStdWString(folder));
    if (folder.empty() || !info.isDir() || !info.isReadable()) {
        return false;
    }
    m_root = info.absoluteFilePath();
    // The trailing '/' lets PathOf join parts directly, and lets ApplySkin chop one character to
    // get the bare folder.
    if (!m_root.endsWith('/')) {
        m_root += '/';
    }
    return true;
}

QString UiResources::PathOf(const std::string& name) const
{
    const auto colon = name.find(':');
    // Rejects a closed provider, a name without a colon, an empty type (":x") or an empty item
    // ("x:"). Only the first colon splits, so "layout:a:b" has item "a:b".
    if (m_root.isEmpty() || colon == std::string::npos || colon == 0 || colon + 1 == name.size()) {
        return {};
    }
    const QString type = QString::fromStdString(name.substr(0, colon));
    const QString item = QString::fromStdString(name.substr(colon + 1));
    // Names come from our own code, but keep them inside the folder all the same.
    if (item.contains("..") || item.startsWith('/')) {
        return {};
    }
    QString ext;
    if (type == "layout") {
        ext = ".ui";
    } else if (type == "translator") {
        ext = ".qm";
    } else if (type == "skin") {
        ext = ".qss";
    }
    // Example: root /r/ and "layout:XML_TILE" give /r/layout/XML_TILE.ui; an unknown type adds no
    // extension.
    return m_root + type + '/' + item + ext;
}

bool UiResources::Exists(const std::string& name) const
{
    const QString path = PathOf(name);
    // Only a regular file counts; a directory at the path does not.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

UiApplication::UiApplication()
{
    // Without an application instance the directory stays empty.
    if (QCoreApplication::instance()) {
        m_appDir = QCoreApplication::applicationDirPath().toStdWString();
    }
}

UiApplication::~UiApplication()
{
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
    }
}

void UiApplication::AddResProvider(std::shared_ptr<UiResources> provider, const std::string& uidef)
{
    // Only this uidef value registers the provider process-wide, but any value makes it this
    // object's provider.
    if (uidef == "uidef:xml_init") {
        SetUiDefinition(provider);
    }
    m_provider = std::move(provider);
}

bool UiApplication::LoadTranslator(const std::string& name)
{
    if (!m_provider || !m_provider->Exists("translator:" + name)) {
        return false;
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(m_provider->PathOf("translator:" + name))) {
        TLOG_ERROR("translator " + name + " could not be loaded");
        return false;
    }
    // The old translator is removed only after the new one has loaded, so a failed load keeps the
    // current language.
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
    }
    m_translator = std::move(translator);
    QCoreApplication::installTranslator(m_translator.get());
    return true;
}

bool UiApplication::LoadQtTranslation(const QString& locale)
{
    auto translator = std::make_unique<QTranslator>();
    // Looks for qtbase_<locale> in Qt's translations directory: "zh_CN" seeks qtbase_zh_CN.
    if (!translator->load("qtbase_" + locale, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        TLOG_INFO("no Qt translation for " + locale.toStdString());
        return false;
    }
    if (m_qtTranslator) {
        QCoreApplication::removeTranslator(m_qtTranslator.get());
    }
    m_qtTranslator = std::move(translator);
    QCoreApplication::installTranslator(m_qtTranslator.get());
    return true;
}

bool UiApplication::ApplySkin(const std::string& name)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || !m_provider) {
        return false;
    }
    QFile file(m_provider->PathOf("skin:" + name));
    if (!file.open(QIODevice::ReadOnly)) {
        TLOG_ERROR("skin " + name + " could not be opened");
        return false;
    }
    QString sheet = QString::fromUtf8(file.readAll());
    // Style sheets resolve url() against the working directory, which changes after start-up.
    sheet.replace("@UIRES@", m_provider->Root().chopped(1));
    // setStyleSheet replaces any sheet applied before.
    app->setStyleSheet(sheet);
    return true;
}

} // namespace tallyro

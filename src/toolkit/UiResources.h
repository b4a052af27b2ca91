// The folder of UI resources ("uires") and the application object that the dialogs load
// their layouts, skin and translator through. A resource name has the form "type:name";
// "layout:XML_STUEXAM" is the file layout/XML_STUEXAM.ui under the folder.
#pragma once

#include <QString>
#include <memory>
#include <string>

class QTranslator;

namespace tallyro {

// A resource provider of the folder kind.
class UiResources
{
public:
    // Opens the folder, resolved against the working directory now; false when it is not a
    // readable directory.
    bool OpenFolder(const std::wstring& folder);
    bool IsOpen() const { return !m_root.isEmpty(); }
    // Absolute path of the folder, with a trailing '/'.
    const QString& Root() const { return m_root; }
    // Path of a named resource: "layout:X" → layout/X.ui, "translator:X" → translator/X.qm,
    // "skin:X" → skin/X.qss; any other "type:X" → type/X. Empty when the name has no type.
    QString PathOf(const std::string& name) const;
    bool Exists(const std::string& name) const;

private:
    QString m_root;
};

// The application object: holds the application directory and the provider registered as
// the UI definition ("uidef:xml_init"), installs the translator and the skin.
class UiApplication
{
public:
    UiApplication();
    ~UiApplication();
    UiApplication(const UiApplication&) = delete;
    UiApplication& operator=(const UiApplication&) = delete;

    // Initially the directory of the program file.
    const std::wstring& GetAppDir() const { return m_appDir; }
    void SetAppDir(const std::wstring& dir) { m_appDir = dir; }

    // Makes the provider the one every layout is loaded from.
    void AddResProvider(std::shared_ptr<UiResources> provider, const std::string& uidef);
    // Loads and installs "translator:<name>"; false (and nothing installed) when missing.
    bool LoadTranslator(const std::string& name);
    // Installs Qt's own translation for `locale` ("zh_CN"), so the platform's dialogs (the
    // folder picker, the message box buttons) speak the examinee's language; false when the
    // system has none.
    bool LoadQtTranslation(const QString& locale);
    // Applies "skin:<name>" to the whole application; "@UIRES@" in it becomes the folder.
    bool ApplySkin(const std::string& name);

private:
    std::wstring m_appDir;
    std::shared_ptr<UiResources> m_provider;
    std::unique_ptr<QTranslator> m_translator;
    std::unique_ptr<QTranslator> m_qtTranslator;
};

// The registered UI definition, or null before start-up registered one.
std::shared_ptr<UiResources> GetUiDefinition();
void SetUiDefinition(std::shared_ptr<UiResources> provider);

} // namespace tallyro

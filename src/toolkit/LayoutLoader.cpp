/*
 * Turns a layout name into a widget tree. The registered UI definition maps the name to a file
 * path and a root directory. A QUiLoader subclass then builds the Designer-format file, creating
 * the program's own control classes itself and leaving every other class to Qt.
 */
#include "toolkit/LayoutLoader.h"

#include "core/Log.h"
#include "toolkit/GifPlayer.h"
#include "toolkit/ListCtrl.h"
#include "toolkit/TileView.h"
#include "toolkit/UiResources.h"

#include <QDir>
#include <QFile>
#include <QUiLoader>
#include <QWidget>

namespace tallyro {
namespace {

// Handles three class names: "GifPlayer", "TileView" and "ListCtrl". Each widget it creates gets
// the layout's object name, so lookups by name such as FindChildByName find it like any Qt widget.
class Loader : public QUiLoader
{
public:
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override
    {
        if (className == "GifPlayer") {
            auto* widget = new GifPlayer(parent);
            widget->setObjectName(name);
            return widget;
        }
        if (className == "TileView") {
            auto* widget = new TileView(parent);
            widget->setObjectName(name);
            return widget;
        }
        if (className == "ListCtrl") {
            auto* widget = new ListCtrl(parent);
            widget->setObjectName(name);
            return widget;
        }
        return QUiLoader::createWidget(className, parent, name);
    }
};

} // namespace

QWidget* LoadLayout(const std::string& name, QWidget* parent)
{
    const auto resources = GetUiDefinition();
    if (!resources) {
        TLOG_ERROR("no UI definition registered for " + name);
        return nullptr;
    }
    QFile file(resources->PathOf(name));
    if (!file.open(QIODevice::ReadOnly)) {
        TLOG_ERROR("layout " + name + " not found");
        return nullptr;
    }
    Loader loader;
    // Relative paths inside the layout, such as image files, resolve against the definition's root
    // directory rather than the process's current directory.
    loader.setWorkingDirectory(QDir(resources->Root()));
    QWidget* widget = loader.load(&file, parent);
    // A failed build returns null after logging the loader's own error text; a missing definition
    // or an unopenable file also returns null.
    if (!widget) {
        TLOG_ERROR("layout " + name + " does not load: " + loader.errorString().toStdString());
    }
    return widget;
}

} // namespace tallyro

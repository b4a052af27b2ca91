// The "gifplayer" control: plays an animated image of the resource folder.
#pragma once

#include <QLabel>
#include <QString>

class QMovie;

namespace tallyro {

class GifPlayer : public QLabel
{
    Q_OBJECT
    // A path relative to the resource folder, for example "image/loading.gif".
    Q_PROPERTY(QString source READ Source WRITE SetSource)

public:
    explicit GifPlayer(QWidget* parent = nullptr);

    QString Source() const { return m_source; }
    void SetSource(const QString& source);
    bool IsPlaying() const;

private:
    QString m_source;
    QMovie* m_movie = nullptr;
};

} // namespace tallyro

/*
 * A centred label that plays an animated image named relative to the UI resources' root.
 */
#include "toolkit/GifPlayer.h"

#include "toolkit/UiResources.h"

#include <QMovie>

namespace tallyro {

GifPlayer::GifPlayer(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
}

void GifPlayer::SetSource(const QString& source)
{
    // Kept even when loading fails, so Source() reports what was asked for.
    m_source = source;
    if (m_movie) {
        m_movie->stop();
        delete m_movie;
        m_movie = nullptr;
    }
    const auto resources = GetUiDefinition();
    // Any source containing "..", even a name like "a..gif", is refused.
    if (!resources || source.isEmpty() || source.contains("..")) {
        return;
    }
    auto* movie = new QMovie(resources->Root() + source, QByteArray(), this);
    if (!movie->isValid()) {
        delete movie;
        return;
    }
    m_movie = movie;
    setMovie(m_movie);
    m_movie->start();
}

bool GifPlayer::IsPlaying() const
{
    return m_movie && m_movie->state() == QMovie::Running;
}

} // namespace tallyro

// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/Mpris.h"

#include "desktop/Form1.h"
#include "playback/Transport.h"
#include "playback/clsMusic.h"
#include "playlist/Playlist.h"

#include <unistd.h>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QFileInfo>
#include <QSlider>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace tallowick {

namespace {

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

}  // namespace

Mpris::Mpris(Form1 &form, QObject *parent) : QObject(parent), form_(form), slider_(Slider()) {
  new MprisRootAdaptor(this);
  new MprisPlayerAdaptor(this);

  // Queued: a caption changes in the middle of a handler, and the list selection before the file opens.
  const auto refreshLater = [this] { QMetaObject::invokeMethod(this, &Mpris::Refresh, Qt::QueuedConnection); };
  if (Transport *transport = form_.TransportState()) {
    connect(transport, &Transport::PushButton1CaptionChanged, this, refreshLater);
    connect(transport, &Transport::PushButton4CaptionChanged, this, refreshLater);
    // The length is known once the file is open, which may change neither a caption nor the selection.
    connect(transport, &Transport::FileOpened, this, refreshLater);
  }
  Playlist &list = form_.List();
  connect(&list, &Playlist::SelectionChanged, this, refreshLater);
  connect(&list, &QAbstractItemModel::dataChanged, this, refreshLater);
  connect(&list, &QAbstractItemModel::modelReset, this, refreshLater);
  if (slider_) connect(slider_, &QSlider::valueChanged, this, refreshLater);

  announced_ = PlayerSnapshot();
}

Mpris::~Mpris() {
  if (registered_) connection_.unregisterObject(kMprisObjectPath);
}

QString Mpris::Register(QDBusConnection connection) {
  if (!connection.isConnected()) return {};
  QString name = kMprisServicePrefix;
  if (!connection.registerService(name)) {
    name = kMprisServicePrefix + QStringLiteral(".instance") + QString::number(::getpid());
    if (!connection.registerService(name)) return {};
  }
  if (!connection.registerObject(kMprisObjectPath, this, QDBusConnection::ExportAdaptors)) {
    connection.unregisterService(name);
    return {};
  }
  connection_ = connection;
  registered_ = true;
  return name;
}

QSlider *Mpris::Slider() const { return form_.findChild<QSlider *>(QStringLiteral("Slider1")); }

// ---- commands ----------------------------------------------------------------------------------------------

void Mpris::Post(void (Mpris::*command)()) { QMetaObject::invokeMethod(this, command, Qt::QueuedConnection); }

void Mpris::PlayPause() {
  if (PlaybackStatus() == QStringLiteral("Stopped"))
    form_.PushButton1_Click();
  else
    form_.PushButton4_Click();
}

void Mpris::Play() {
  const QString status = PlaybackStatus();
  if (status == QStringLiteral("Paused"))
    form_.PushButton4_Click();
  else if (status == QStringLiteral("Stopped"))
    form_.PushButton1_Click();
}

void Mpris::Pause() {
  const Transport *transport = form_.TransportState();
  // Without a file started the handler would only answer "Please start playing first.".
  if (transport && transport->IsPlaying() && PlaybackStatus() == QStringLiteral("Playing")) form_.PushButton4_Click();
}

void Mpris::Stop() {
  const Transport *transport = form_.TransportState();
  if (transport && transport->PushButton1Caption() == caption::kStopPlaying) form_.PushButton1_Click();
}

void Mpris::Next() { form_.PushButton7_Click(); }

void Mpris::Previous() { form_.PushButton6_Click(); }

void Mpris::Raise() { form_.RestoreFromTray(); }

void Mpris::Quit() { form_.CloseProgram(); }

// ---- properties ---------------------------------------------------------------------------------------------

QString Mpris::PlaybackStatus() const {
  const Transport *transport = form_.TransportState();
  if (!transport) return QStringLiteral("Stopped");
  // A pause can also happen under "Start Playing" (a file the end-of-track check started after Stop).
  if (transport->PushButton4Caption() == caption::kResume) return QStringLiteral("Paused");
  if (transport->PushButton1Caption() == caption::kStopPlaying) return QStringLiteral("Playing");
  return QStringLiteral("Stopped");
}

QVariantMap Mpris::Metadata() const {
  const Playlist &list = form_.List();
  const int position = list.SelectedPosition();
  if (position < 1 || position > list.Count())
    return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kNoTrack))}};
  const QString path = list.TextAt(position);
  QVariantMap map;
  map.insert(
      QStringLiteral("mpris:trackid"),
      QVariant::fromValue(QDBusObjectPath(QStringLiteral("/io/github/merrowfen/Tallowick/Track/%1").arg(position))));
  map.insert(QStringLiteral("xesam:url"), QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()));
  map.insert(QStringLiteral("xesam:title"), QFileInfo(path).fileName());
  if (const clsMusic *player = form_.Player(); player && player->FileName() == path) {
    const double seconds = player->duration();
    if (seconds > 0 && std::isfinite(seconds))
      map.insert(QStringLiteral("mpris:length"), static_cast<qlonglong>(std::llround(seconds * 1e6)));
  }
  return map;
}

double Mpris::Volume() const {
  if (!slider_ || slider_->maximum() <= slider_->minimum()) return 0.0;
  return double(slider_->value() - slider_->minimum()) / double(slider_->maximum() - slider_->minimum());
}

void Mpris::SetVolume(double volume) {
  if (!slider_ || std::isnan(volume)) return;
  volume = std::clamp(volume, 0.0, 1.0);
  // Moving the slider runs its own change handler, which sets the player and saves the level.
  slider_->setValue(slider_->minimum() +
                    static_cast<int>(std::lround(volume * (slider_->maximum() - slider_->minimum()))));
}

qlonglong Mpris::Position() const {
  const clsMusic *player = form_.Player();
  if (!player || player->FileName().isEmpty()) return 0;
  const double seconds = player->Position();
  return seconds > 0 && std::isfinite(seconds) ? static_cast<qlonglong>(std::llround(seconds * 1e6)) : 0;
}

QVariantMap Mpris::PlayerSnapshot() const {
  return {{QStringLiteral("PlaybackStatus"), PlaybackStatus()},
          {QStringLiteral("Metadata"), Metadata()},
          {QStringLiteral("Volume"), Volume()}};
}

void Mpris::Refresh() {
  const QVariantMap now = PlayerSnapshot();
  QVariantMap changed;
  for (auto it = now.cbegin(); it != now.cend(); ++it)
    if (announced_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
  if (changed.isEmpty()) return;
  announced_ = now;
  emit PlayerPropertiesChanged(changed);
  if (!registered_) return;
  QDBusMessage signal =
      QDBusMessage::createSignal(kMprisObjectPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"));
  signal << kPlayerInterface << changed << QStringList();
  connection_.send(signal);
}

// ---- adaptors -----------------------------------------------------------------------------------------------

MprisRootAdaptor::MprisRootAdaptor(Mpris *parent) : QDBusAbstractAdaptor(parent), mpris_(*parent) {}

void MprisRootAdaptor::Raise() { mpris_.Post(&Mpris::Raise); }

void MprisRootAdaptor::Quit() { mpris_.Post(&Mpris::Quit); }

MprisPlayerAdaptor::MprisPlayerAdaptor(Mpris *parent) : QDBusAbstractAdaptor(parent), mpris_(*parent) {}

QString MprisPlayerAdaptor::PlaybackStatus() const { return mpris_.PlaybackStatus(); }
QVariantMap MprisPlayerAdaptor::Metadata() const { return mpris_.Metadata(); }
double MprisPlayerAdaptor::Volume() const { return mpris_.Volume(); }
void MprisPlayerAdaptor::SetVolume(double volume) { mpris_.SetVolume(volume); }
qlonglong MprisPlayerAdaptor::Position() const { return mpris_.Position(); }

void MprisPlayerAdaptor::Next() { mpris_.Post(&Mpris::Next); }
void MprisPlayerAdaptor::Previous() { mpris_.Post(&Mpris::Previous); }
void MprisPlayerAdaptor::Pause() { mpris_.Post(&Mpris::Pause); }
void MprisPlayerAdaptor::PlayPause() { mpris_.Post(&Mpris::PlayPause); }
void MprisPlayerAdaptor::Stop() { mpris_.Post(&Mpris::Stop); }
void MprisPlayerAdaptor::Play() { mpris_.Post(&Mpris::Play); }

// The player cannot seek (CanSeek is false), so these are accepted and ignored, as MPRIS asks.
void MprisPlayerAdaptor::Seek(qlonglong) {}
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &, qlonglong) {}

void MprisPlayerAdaptor::OpenUri(const QString &, const QDBusMessage &message) {
  message.setDelayedReply(true);
  mpris_.Connection().send(
      message.createErrorReply(QDBusError::NotSupported, QStringLiteral("Tallowick opens no addresses")));
}

}  // namespace tallowick

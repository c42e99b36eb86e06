#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <unordered_map>

#include "link/link_trace.h"

class QFile;

// The link capture for installers: each chosen terminal's frames, exactly as on the wire,
// in a pcap file a protocol analyser opens (packaging/wireshark/zelvar.lua decodes them).
// Link type USER0; each record is a pseudo-header of ours, then the frame:
//
//   direction (1: 0 server -> terminal, 1 terminal -> server), terminal number (4, big-endian)
//
// Only frames travel: the site key and the session keys are never written. Every file is
// bounded; a full one is followed by a new one, and only the newest few are kept.
namespace zelvar {

inline constexpr int kCaptureLinkType = 147;  // LINKTYPE_USER0
inline constexpr int kCapturePseudoHeaderSize = 5;
inline constexpr qint64 kCaptureMaxFileBytes = 64 * 1024 * 1024;
inline constexpr int kCaptureFilesKept = 8;

class LinkCapture {
  public:
    LinkCapture();
    ~LinkCapture();
    LinkCapture(const LinkCapture&) = delete;
    LinkCapture& operator=(const LinkCapture&) = delete;

    // Whose frames go to files in `directory` (created when the first one starts). Closes
    // the files of terminals no longer covered and lets a stopped capture start again.
    void configure(const QString& directory, const LinkTraceFilter& filter,
                   qint64 maxFileBytes = kCaptureMaxFileBytes);
    bool covers(int numero) const { return on_ && filter_.covers(numero); }
    // One frame, as sent or as received (seal included), stamped with the wall clock.
    void record(FrameDirection direction, int numero, const QByteArray& wire);
    // Hands what is buffered to the files (the link's poll calls it).
    void flush();
    void closeAll();
    // The terminal's files in the folder (this run's and earlier ones'), oldest first.
    QStringList files(int numero) const;

  private:
    struct Terminal {
        std::unique_ptr<QFile> file;
        qint64 size = 0;
        QStringList kept;
        bool stopped = false;  // a write failed: nothing more until configured again
    };
    bool openNext(int numero, Terminal& t);
    void stop(int numero, Terminal& t, const QString& why);

    QString directory_;
    LinkTraceFilter filter_;
    bool on_ = false;
    qint64 maxFileBytes_ = kCaptureMaxFileBytes;
    std::unordered_map<int, Terminal> terminals_;
};

}  // namespace zelvar

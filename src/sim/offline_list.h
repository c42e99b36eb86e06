#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

namespace zelvar::sim {

// The list of cards a terminal lets through while it works without the server. It keeps
// the raw blocks it was sent (extended image in two packets, or the variable block) and
// answers membership by encoding the read card exactly as the server encodes users:
// left-filled to the digit count, digit pairs in packed BCD, then the separator 101.
class OfflineList {
  public:
    static constexpr quint8 kSeparator = 101;
    static constexpr int kPacketSize = 65536;

    void clear();
    // Packet 0 starts a new extended image, packet 1 completes it.
    bool setExtendedPacket(int packet, const QByteArray& data);
    // The variable block: length in bytes 0..1, users from byte 2.
    bool setVariable(const QByteArray& data);

    bool present() const { return kind_ != Kind::None; }
    // Cards of the list for a digit count (entries of a different length are skipped). A
    // digit count of 0 (the configuration sets none) takes every card as long as it is,
    // as the server then sends it.
    int size(int digits) const { return entries(digits).size(); }
    bool contains(const QString& card, int digits) const;

    // One user as the list holds it (without the separator).
    static QByteArray encodeUser(const QString& card, int digits);

  private:
    enum class Kind { None, Extended, Variable };
    QSet<QByteArray> entries(int digits) const;

    Kind kind_ = Kind::None;
    QByteArray image_;
    mutable int cachedDigits_ = -1;
    mutable QSet<QByteArray> cache_;
};

}  // namespace zelvar::sim

#pragma once

#include "bio/fingerprint_layer.h"

#include <algorithm>

namespace zelvar {

// A fingerprint layer whose form conversion is a plain reversible rule: to the light form
// drops the last four bytes and reverses the rest; back, it reverses and appends four
// zero bytes. `falhar` makes every conversion fail.
class FakeFingerprintLayer final : public FingerprintLayer {
  public:
    bool falhar = false;
    int conversoes = 0;

    std::optional<QString> firstReaderName() override { return std::nullopt; }
    bool fingerPresent() override { return false; }
    QString capture(int) override { return {}; }
    void clearIndex() override {}
    bool addToIndex(const QString&, int) override { return false; }
    bool removeFromIndex(int) override { return false; }
    std::optional<int> identify(const QString&, int) override { return std::nullopt; }
    QString firFromTemplates(const QByteArray&, const QByteArray&, MinutiaeForm) override {
        return {};
    }
    std::optional<QByteArray> convertTemplate(const QByteArray& tpl, MinutiaeForm from,
                                              MinutiaeForm to) override {
        ++conversoes;
        if (falhar || from == to) return std::nullopt;
        QByteArray r = tpl;
        if (to == MinutiaeForm::MINCONV_TYPE_MDB10_LV) {
            r.chop(4);
            std::reverse(r.begin(), r.end());
        } else {
            std::reverse(r.begin(), r.end());
            r.append(4, '\0');
        }
        return r;
    }
};

}  // namespace zelvar

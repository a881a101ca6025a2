#pragma once

// The flows for one of the user's own keys that change it for everyone: extending its expiry
// and revoking it. Each ends by offering to publish the changed key; an extended key can also be
// mailed to the contacts who have the old one.

#include "KeyDetails.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QRadioButton;
class QPushButton;

namespace tolvane {

class AppContext;

// Names the key and its expiry and asks by how much to extend it: one year (chosen at first)
// or two.
class ExtendKeyWindow : public QDialog
{
    Q_OBJECT
public:
    ExtendKeyWindow(AppContext& ctx, const KeyDetails& key, qint64 now, QWidget* parent = nullptr);
    int years() const;

private:
    QRadioButton* m_twoYears;
};

// Names the key, says what revoking means and that it cannot be undone; its Revoke button
// works only once the user ticked that this is understood.
class RevokeKeyWindow : public QDialog
{
    Q_OBJECT
public:
    RevokeKeyWindow(AppContext& ctx, const KeyDetails& key, QWidget* parent = nullptr);

private:
    QCheckBox* m_understood;
    QPushButton* m_revoke;
};

// Extends the own key (and the subkeys that expire with it) by years from today through PGP,
// asking for the passphrase, and tells the new date or why it failed; then offers to publish
// the key on the keyserver of the settings and to mail it to the contacts who have the old one
// (the keyring subset's addresses, which the user may edit). An expired key goes the same way.
// True when PGP extended the key.
bool ExtendOwnKey(AppContext& ctx, const KeyDetails& key, int years);

// Shows ExtendKeyWindow and, unless it is cancelled, ExtendOwnKey with the years chosen.
bool OfferToExtendOwnKey(AppContext& ctx, const KeyDetails& key, QWidget* parent = nullptr);

// Shows RevokeKeyWindow, asks a last time, then revokes the key through PGP (with the
// revocation certificate kept for it, else with the key and its passphrase) and offers to
// publish the revoked key. A "no" anywhere changes nothing. changed runs after PGP revoked it.
void RevokeOwnKey(AppContext& ctx, const KeyDetails& key, QWidget* parent = nullptr,
                  const std::function<void()>& changed = {});

} // namespace tolvane

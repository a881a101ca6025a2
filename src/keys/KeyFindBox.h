#pragma once

// The find box over the key tree: typing shows only the keys that match (user ids, addresses,
// key ids, fingerprints), with how many of all; Esc in the box clears it unless a listing runs.

#include <QObject>
#include <QString>

class QLabel;
class QLineEdit;

namespace tolvane {

class AppContext;
class KeyDetailsLoader;
class KeyringListing;
class KeyTreeModel;
class KeyTreeView;

struct FindControls
{
    QLineEdit* text = nullptr;
    QLabel* count = nullptr;
    KeyTreeView* tree = nullptr;
};

class KeyFindBox : public QObject
{
    Q_OBJECT
public:
    KeyFindBox(AppContext& ctx, KeyTreeModel& model, KeyDetailsLoader& details,
               const KeyringListing& listing, const FindControls& controls, QObject* parent);

    bool searching() const;
    // Filters the tree by the box's text and keeps the key chosen last (a listing row) current.
    void apply(qsizetype chosenRow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppContext& m_ctx;
    KeyTreeModel& m_model;
    KeyDetailsLoader& m_details;
    const KeyringListing& m_listing;
    FindControls m_controls;
};

} // namespace tolvane

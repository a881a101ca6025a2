/*
 * KeySubset keeps an ordered list of user id and key id pairs and emits changed after each edit.
 */
#include "AppContext.h"

namespace tolvane {

void KeySubset::append(const QString& userId, const QString& keyId)
{
    m_entries.push_back({userId, keyId});
    emit changed();
}

void KeySubset::removeAt(int index)
{
    // An index out of range is ignored and emits nothing.
    if (index < 0 || index >= int(m_entries.size()))
        return;
    m_entries.erase(m_entries.begin() + index);
    emit changed();
}

void KeySubset::clear()
{
    m_entries.clear();
    emit changed();
}

AppContext::AppContext() = default;

AppContext::~AppContext() = default;

} // namespace tolvane

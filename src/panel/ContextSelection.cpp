/*
 * Holds the context chips as indices into the current clips and remembers their clip ids, so a
 * later list can be mapped back to the same clips. setClipItems installs clips and chips; chip
 * edits go through chipsChangedByUser, which records the ids and marks the selection as no longer
 * following the newest clip; defaultContextSelection reads these flags and ids at the next
 * opening.
 */
#include "panel/ContextSelection.h"

#include "panel/DisplayText.h"

#include <algorithm>

namespace tallowick {

QList<int> ContextSelection::defaultContextSelection(const QList<ClipItem> &items)
{
    const QList<int> newest = items.isEmpty() ? QList<int>() : QList<int>{0};
    // A pending reset wins even over an empty list, which then gives no chips.
    if (m_resetToDefaultNextOpen) {
        m_resetToDefaultNextOpen = false;
        return newest;
    }
    if (items.isEmpty())
        return {};
    // One auto-seeded chip follows the newest clip rather than the clip it showed.
    if (m_previousSelectedIDs.size() == 1 && m_lastSelectionWasAutoSeed)
        return newest;
    // No remembered ids: if a list with clips was installed before, the chips were emptied and
    // stay empty; otherwise the newest clip is the start.
    if (m_previousSelectedIDs.isEmpty())
        return m_lastSeenHeadID ? QList<int>() : newest;

    QList<int> indices;
    // Remembered clips in chip order; ids no longer present drop out. Ids [B, A] with clips [C, B,
    // A] give [1, 2].
    for (const QUuid &id : std::as_const(m_previousSelectedIDs)) {
        const auto found = std::find_if(items.cbegin(), items.cend(), [&](const ClipItem &clip) { return clip.id == id; });
        if (found != items.cend())
            indices.append(int(found - items.cbegin()));
    }
    return indices;
}

void ContextSelection::setClipItems(const QList<ClipItem> &items, const std::optional<QList<int>> &indices)
{
    m_clipItems = items;
    m_selectedContextIndices.clear();
    if (!items.isEmpty()) {
        if (!indices)
            m_selectedContextIndices = {0};
        else
            for (int index : *indices)
                m_selectedContextIndices.append(std::clamp(index, 0, int(items.size()) - 1));
    }
    rememberSelectedIDs();
    // Exactly [0], given or by default, counts as following the newest.
    m_lastSelectionWasAutoSeed = m_selectedContextIndices == QList<int>{0};
    m_lastSeenHeadID = items.isEmpty() ? std::nullopt : std::optional<QUuid>(items.first().id);
}

bool ContextSelection::addChip()
{
    const int count = int(m_clipItems.size());
    if (count == 0)
        return false;
    if (m_selectedContextIndices.isEmpty()) {
        m_selectedContextIndices.append(0);
    } else {
        const int last = m_selectedContextIndices.last();
        // Each new chip shows the next older clip: with 3 clips, [0] becomes [0, 1], and [2]
        // refuses.
        if (last == count - 1)
            return false;
        m_selectedContextIndices.append(std::min(count - 1, last + 1));
    }
    chipsChangedByUser();
    return true;
}

bool ContextSelection::removeChip(int position)
{
    if (position < 0 || position >= m_selectedContextIndices.size())
        return false;
    m_selectedContextIndices.removeAt(position);
    chipsChangedByUser();
    return true;
}

bool ContextSelection::removeLastChip()
{
    // Without chips the position is -1, which removeChip refuses.
    return removeChip(int(m_selectedContextIndices.size()) - 1);
}

bool ContextSelection::pickContext(int clipIndex, int position)
{
    if (position < 0 || position >= m_selectedContextIndices.size())
        return false;
    // clipIndex is stored as given; chosenClips and chipTitles handle an index without a clip.
    m_selectedContextIndices[position] = clipIndex;
    chipsChangedByUser();
    return true;
}

void ContextSelection::clearContextChips()
{
    m_selectedContextIndices.clear();
    // Only the ids are refreshed; the auto-seed flag stays as it was.
    rememberSelectedIDs();
}

int ContextSelection::preselectedClip(int position) const
{
    if (position < 0 || position >= m_selectedContextIndices.size())
        return 0;
    return m_selectedContextIndices.at(position);
}

QList<ClipItem> ContextSelection::chosenClips() const
{
    QList<ClipItem> clips;
    for (int index : m_selectedContextIndices)
        if (hasClip(index))
            clips.append(m_clipItems.at(index));
    return clips;
}

QStringList ContextSelection::chipTitles() const
{
    QStringList titles;
    for (int index : m_selectedContextIndices)
        titles.append(hasClip(index) ? chipTitle(m_clipItems.at(index)) : QStringLiteral("No clipboard items"));
    return titles;
}

void ContextSelection::markSubmittedOrCancelled()
{
    m_resetToDefaultNextOpen = true;
    m_lastSelectionWasAutoSeed = true;
}

void ContextSelection::chipsChangedByUser()
{
    rememberSelectedIDs();
    m_lastSelectionWasAutoSeed = false;
}

void ContextSelection::rememberSelectedIDs()
{
    m_previousSelectedIDs.clear();
    for (int index : std::as_const(m_selectedContextIndices))
        if (hasClip(index))
            m_previousSelectedIDs.append(m_clipItems.at(index).id);
}

} // namespace tallowick

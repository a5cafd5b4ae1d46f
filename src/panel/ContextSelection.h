#pragma once

#include "capture/ClipItem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tallowick {

// Which clips go with the next request as context: one chip per entry of selectedContextIndices,
// each an index into clipItems (newest first). The selection lives across openings of the panel;
// at each opening the owner recomputes it from the clips and the ids remembered last time.
class ContextSelection {
public:
    const QList<ClipItem> &clipItems() const { return m_clipItems; }
    const QList<int> &selectedContextIndices() const { return m_selectedContextIndices; }

    // The indices to show at the next opening; clears resetToDefaultNextOpen when it was set.
    QList<int> defaultContextSelection(const QList<ClipItem> &items);
    // Without indices one chip shows the newest clip; given indices are clamped into the clips.
    void setClipItems(const QList<ClipItem> &items, const std::optional<QList<int>> &indices);

    // false: nothing added, the caller beeps (no clips, or the last chip already shows the oldest).
    bool addChip();
    // false when position is not a chip (nothing changed).
    bool removeChip(int position);
    // false when there is no chip.
    bool removeLastChip();
    // false when position has no entry (nothing changed).
    bool pickContext(int clipIndex, int position);
    void clearContextChips();

    // The clip a chip's list starts on: the chip's index when position is a chip, else 0.
    int preselectedClip(int position) const;
    // The clips a submission sends, in chip order; indices without a clip are skipped.
    QList<ClipItem> chosenClips() const;
    // One title per chip; "No clipboard items" for an index without a clip.
    QStringList chipTitles() const;

    // The next opening starts again from the newest clip.
    void markSubmittedOrCancelled();
    // After an answer was pasted.
    void setResetToDefaultNextOpen() { m_resetToDefaultNextOpen = true; }

    const QList<QUuid> &previousSelectedIDs() const { return m_previousSelectedIDs; }
    bool lastSelectionWasAutoSeed() const { return m_lastSelectionWasAutoSeed; }
    bool resetToDefaultNextOpen() const { return m_resetToDefaultNextOpen; }
    std::optional<QUuid> lastSeenHeadID() const { return m_lastSeenHeadID; }

private:
    bool hasClip(int index) const { return index >= 0 && index < m_clipItems.size(); }
    // After the user changed the chips: remember their clips, which no longer follow the newest.
    void chipsChangedByUser();
    void rememberSelectedIDs();

    QList<ClipItem> m_clipItems;
    QList<int> m_selectedContextIndices;
    std::optional<QUuid> m_lastSeenHeadID;
    QList<QUuid> m_previousSelectedIDs;
    bool m_resetToDefaultNextOpen = false;
    bool m_lastSelectionWasAutoSeed = false;
};

} // namespace tallowick

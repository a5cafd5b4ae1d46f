#include "app/PasteRouter.h"

#include "app/ClipPaste.h"
#include "capture/ClipFiles.h"
#include "capture/ClipboardStore.h"
#include "capture/TextUtilities.h"
#include "panel/PromptBudget.h"
#include "panel/PromptTarget.h"
#include "platform/Beeper.h"
#include "platform/PasteboardTypes.h"
#include "request/RichTextPaste.h"

namespace tallowick {

namespace {

const qint64 kPromptBytes = maxCharactersForTokens(promptTokenBudget, false);

// No more than the prompt can hold: its budget would cut the rest anyway, and a huge text would
// cost the main thread for nothing.
QString promptSized(const QString &text)
{
    return text.left(prefixLengthWithinBytes(text, kPromptBytes));
}

// What a paste of the clip into the prompt inserts: its first readable plain-text flavour, as the
// input reads a paste; nothing when it has none. The other flavours are not read.
std::optional<QString> promptTextForClip(const ClipItem &clip)
{
    for (const ClipFlavor &flavor : clip.flavors) {
        if (flavor.uti != uti::plainText)
            continue;
        if (const std::optional<QByteArray> bytes = readFlavorBytes(flavor))
            // A few bytes more than fit, so that a character cut at the limit is dropped whole.
            return promptSized(decodeUTF8Repairing(bytes->left(kPromptBytes + 4)));
    }
    return std::nullopt;
}

} // namespace

PasteRouter::PasteRouter(ClipboardStore &store, PasteCoordinator &paster, PromptTarget &prompt, Beeper &beeper)
    : m_store(store), m_paster(paster), m_prompt(prompt), m_beeper(beeper)
{
}

bool PasteRouter::isPrompt(const std::optional<AppHandle> &target) const
{
    return target && m_prompt.isPromptWindow(*target);
}

bool PasteRouter::pasteClip(const ClipItem &clip, std::optional<AppHandle> target, PasteCoordinator::KeyTiming timing)
{
    if (isPrompt(target)) {
        const std::optional<QString> text = promptTextForClip(clip);
        if (!text) {
            m_beeper.beep();
            return false;
        }
        if (!m_prompt.insertIntoPrompt(*text))
            return false;
        m_store.add(clip);
        return true;
    }
    // Built before anything changes: a clip with nothing left to paste must not cost the user
    // the clipboard's contents, nor move in the history.
    PasteboardItem item = pasteboardItemForClip(clip);
    if (item.representations.isEmpty()) {
        m_beeper.beep();
        return false;
    }
    m_paster.paste(std::move(item), std::move(target), timing, {}, PasteCoordinator::Refusal::changeNothing,
                   [store = &m_store, clip] { store->add(clip); });
    return true;
}

void PasteRouter::pasteText(const QString &text, std::optional<AppHandle> target, PasteCoordinator::KeyTiming timing)
{
    if (isPrompt(target)) {
        m_prompt.insertIntoPrompt(promptSized(text));
        return;
    }
    m_paster.paste(pasteItemForText(text), std::move(target), timing, {}, PasteCoordinator::Refusal::changeNothing);
}

} // namespace tallowick

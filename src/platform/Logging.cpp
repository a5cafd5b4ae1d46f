#include "platform/Logging.h"

namespace tallowick {

Q_LOGGING_CATEGORY(lcAuth, "tallowick.auth")
Q_LOGGING_CATEGORY(lcChat, "tallowick.chat")
Q_LOGGING_CATEGORY(lcClipboard, "tallowick.clipboard")
Q_LOGGING_CATEGORY(lcFiles, "tallowick.files")
Q_LOGGING_CATEGORY(lcHotkeys, "tallowick.hotkeys")
Q_LOGGING_CATEGORY(lcInstance, "tallowick.instance")
Q_LOGGING_CATEGORY(lcKeychain, "tallowick.keychain")
// Debug lines only for probes that ask for them (QT_LOGGING_RULES="tallowick.panel.debug=true").
Q_LOGGING_CATEGORY(lcPanel, "tallowick.panel", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPaste, "tallowick.paste")

} // namespace tallowick

#pragma once

#include <QLoggingCategory>

// Every logging category of the program, each defined once in Logging.cpp. Turn one up or down
// with QT_LOGGING_RULES, e.g. QT_LOGGING_RULES="tallowick.paste.debug=true".
namespace tallowick {

Q_DECLARE_LOGGING_CATEGORY(lcAuth)      // "tallowick.auth": the hosted service's account
Q_DECLARE_LOGGING_CATEGORY(lcChat)      // "tallowick.chat": requests to the models
Q_DECLARE_LOGGING_CATEGORY(lcClipboard) // "tallowick.clipboard": reading and writing the clipboard
Q_DECLARE_LOGGING_CATEGORY(lcFiles)     // "tallowick.files": our own files, paths and reasons only
Q_DECLARE_LOGGING_CATEGORY(lcHotkeys)   // "tallowick.hotkeys": global hot keys
Q_DECLARE_LOGGING_CATEGORY(lcInstance)  // "tallowick.instance": the one running instance
Q_DECLARE_LOGGING_CATEGORY(lcKeychain)  // "tallowick.keychain": API keys in the secret store
Q_DECLARE_LOGGING_CATEGORY(lcPanel)     // "tallowick.panel": the prompt panel; debug lines for probes
Q_DECLARE_LOGGING_CATEGORY(lcPaste)     // "tallowick.paste": pasting into other windows

} // namespace tallowick

#pragma once

#include "chat/ChatModel.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The Responses wire format, spoken by the OpenAI provider and by the hosted service alike.
namespace tallowick::responses {

// The request body: "model", "input" with one message per ChatMessage, and "max_output_tokens"
// and "temperature" only when the options have them.
QByteArray requestBody(const QList<ChatMessage> &messages, const ChatOptions &options);

// The "text" of every part of every output item, in order, joined with nothing between.
// Throws DecodingError when the body is not a Responses answer.
QString answerText(const QByteArray &body);

} // namespace tallowick::responses

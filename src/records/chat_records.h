// Bodies of the language-model and speech-model calls made through the backend: the
// clean-up request (`ChatRequest` of `ChatMessage`, written only), the chat answer as
// each reading module declares it (same JSON, own type names in read errors), and the
// transcription answer `GroqResponse`. Consumers of a chat answer use the first choice.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.h"
#include "support/http_client.h"

namespace quorbel::records {

// The request borrows its texts: they must outlive the write of the body.
struct ChatMessage {
  std::string_view role;  // "system" or "user"
  std::string_view content;

  static constexpr std::string_view record_name = "ChatMessage";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("role", &ChatMessage::role),
                      required("content", &ChatMessage::content)};
  }
};

struct ChatRequest {
  std::string_view model;
  float temperature = 0.0f;
  std::vector<ChatMessage> messages;  // in the order the model reads them

  static constexpr std::string_view record_name = "ChatRequest";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("model", &ChatRequest::model),
                      required("temperature", &ChatRequest::temperature),
                      required("messages", &ChatRequest::messages)};
  }
};

// Makes `body`, written compact, the body of `request`. A content-type header already on
// the request stays; otherwise "content-type: application/json" is added. No other
// header is touched.
void chat_request_body(http::Request& request, const ChatRequest& body);

struct GroqResponse {
  std::string text;  // the transcript

  static constexpr std::string_view record_name = "GroqResponse";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("text", &GroqResponse::text)};
  }
  bool operator==(const GroqResponse&) const = default;
};

// The chat answer, one shape for every reading module. `Names` gives the type names the
// module's read errors show: `message` for the message record and `answer` for the whole
// answer; the choice is "Choice" everywhere. Each module has its own `Names`, so each
// has its own types.
template <class Names>
struct ChatAnswerMessage {
  std::string content;
  static constexpr std::string_view record_name = Names::message;
  static constexpr auto record_fields() {
    return std::tuple{fields::required("content", &ChatAnswerMessage::content)};
  }
  bool operator==(const ChatAnswerMessage&) const = default;
};
template <class Names>
struct ChatAnswerChoice {
  ChatAnswerMessage<Names> message;
  static constexpr std::string_view record_name = "Choice";
  static constexpr auto record_fields() {
    return std::tuple{fields::required("message", &ChatAnswerChoice::message)};
  }
  bool operator==(const ChatAnswerChoice&) const = default;
};
template <class Names>
struct ChatAnswer {
  std::vector<ChatAnswerChoice<Names>> choices;
  static constexpr std::string_view record_name = Names::answer;
  static constexpr auto record_fields() {
    return std::tuple{fields::required("choices", &ChatAnswer::choices)};
  }
  bool operator==(const ChatAnswer&) const = default;
};

// The chat answer as the wiki reads it.
namespace wiki {
struct ChatNames {
  static constexpr std::string_view message = "Msg";
  static constexpr std::string_view answer = "Resp";
};
using Msg = ChatAnswerMessage<ChatNames>;
using Choice = ChatAnswerChoice<ChatNames>;
using Resp = ChatAnswer<ChatNames>;
}  // namespace wiki

// The chat answer as the meeting notes read it.
namespace notes {
struct ChatNames {
  static constexpr std::string_view message = "Msg";
  static constexpr std::string_view answer = "ChatResponse";
};
using Msg = ChatAnswerMessage<ChatNames>;
using Choice = ChatAnswerChoice<ChatNames>;
using ChatResponse = ChatAnswer<ChatNames>;
}  // namespace notes

// The chat answer as the clean-up reads it.
namespace cleanup {
struct ChatNames {
  static constexpr std::string_view message = "ResponseMessage";
  static constexpr std::string_view answer = "ChatResponse";
};
using ResponseMessage = ChatAnswerMessage<ChatNames>;
using Choice = ChatAnswerChoice<ChatNames>;
using ChatResponse = ChatAnswer<ChatNames>;
}  // namespace cleanup

// The chat answer as the language coach reads it.
namespace language {
struct ChatNames {
  static constexpr std::string_view message = "ResponseMessage";
  static constexpr std::string_view answer = "ChatResponse";
};
using ResponseMessage = ChatAnswerMessage<ChatNames>;
using Choice = ChatAnswerChoice<ChatNames>;
using ChatResponse = ChatAnswer<ChatNames>;
}  // namespace language

}  // namespace quorbel::records

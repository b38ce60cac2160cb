#pragma once
// The chat-model table: every alias a host may pass to a chat session, the model id sent
// in requests and, for the OpenAI-compatible rows, the endpoint and the key variable.
// Built once, on first use (the module start-up makes that its load), and read-only after.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/value.h"

namespace murvik {

struct OpenAIModelRow {
  std::string model_id;
  std::string base_url;
  std::string key_env;
};

struct ChatModelTables {
  std::vector<std::pair<std::string, std::string>> claude;     // alias -> Anthropic model id
  std::vector<std::pair<std::string, OpenAIModelRow>> openai;  // alias -> row
  std::vector<std::pair<std::string, std::string>> chat;       // every alias -> model id

  const OpenAIModelRow* openai_row(std::string_view alias) const;
  const std::string* claude_id(std::string_view alias) const;
};

// The proxy row's address is TOLVAR_PROXY_URL as it stands at the first call.
const ChatModelTables& chat_model_tables();

// The key variable of an OpenAI-compatible alias; "ANTHROPIC_API_KEY" for anything else.
std::string key_env_for(std::string_view model);

// Each tool schema re-wrapped as {type: "function", function: {name, description,
// parameters}}; `parameters` is the schema's own input_schema (shared, not copied). A
// schema missing one of the three keys throws selvane::KeyError.
core::Value anthropic_tools_to_openai(const core::Value& tools);

}  // namespace murvik

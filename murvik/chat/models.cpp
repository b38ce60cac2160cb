/*
 * Holds the alias tables that map a chat model's short name to its model id, endpoint and key
 * variable, and rewraps tool schemas for OpenAI-compatible requests. build_tables fills one
 * ChatModelTables, chat_model_tables keeps it in a function-local static, and key_env_for looks
 * its answer up there.
 */
#include "murvik/chat/models.h"

#include <cstdlib>

#include "selvane/errors.h"

namespace murvik {

namespace {

// Base addresses of the providers' OpenAI-compatible endpoints.
constexpr const char* kGroq = "https://api.groq.com/openai/v1";
constexpr const char* kMoonshot = "https://api.moonshot.ai/v1";
constexpr const char* kDeepSeek = "https://api.deepseek.com/v1";
constexpr const char* kOpenAI = "https://api.openai.com/v1";
constexpr const char* kOpenRouter = "https://openrouter.ai/api/v1";
constexpr const char* kDashScopeUS = "https://dashscope-us.aliyuncs.com/compatible-mode/v1";
constexpr const char* kDefaultProxy = "https://proxy.tolvar.dev/v1";

// Names the key variable for the rows that give none of their own; only the "tolvar" row does.
constexpr const char* kSharedKey = "NONANTHROPIC_API_KEY";

ChatModelTables build_tables() {
  ChatModelTables t;
  t.claude = {{"sonnet", "claude-sonnet-5"}, {"haiku", "claude-haiku-4-5"}, {"opus", "claude-opus-5"}};
  // An empty TOLVAR_PROXY_URL is taken as it is, not replaced by the default.
  const char* proxy = std::getenv("TOLVAR_PROXY_URL");
  std::string proxy_url = proxy ? proxy : kDefaultProxy;
  // The address is taken as a std::string because the proxy's is known only at run time, while the
  // others are literals.
  auto row = [](const char* id, std::string url, const char* key = kSharedKey) {
    return OpenAIModelRow{id, std::move(url), key};
  };
  t.openai = {
      {"groq", row("llama-3.3-70b-versatile", kGroq)},
      {"groq-oss", row("openai/gpt-oss-120b", kGroq)},
      {"kimi", row("kimi-k2-0711-preview", kMoonshot)},
      {"deepseek", row("deepseek-flash", kDeepSeek)},
      {"deepseek-pro", row("deepseek-v4-pro", kDeepSeek)},
      {"tolvar", row("deepseek-flash", proxy_url, "TOLVAR_TOKEN")},
      {"gpt", row("gpt-5.6-terra", kOpenAI)},
      {"gpt52", row("gpt-5.2", kOpenAI)},
      {"gemini", row("google/gemini-3.5-flash", kOpenRouter)},
      {"qwen", row("qwen/qwen3-coder", kOpenRouter)},
      {"qwen-flash", row("qwen/qwen3-coder-flash", kOpenRouter)},
      {"qwen-next", row("qwen/qwen3-coder-next", kOpenRouter)},
      {"qwen-30b", row("qwen/qwen3-coder-30b-a3b-instruct", kOpenRouter)},
      {"glm", row("z-ai/glm-4.7-flash", kOpenRouter)},
      {"codestral", row("mistralai/codestral-2508", kOpenRouter)},
      {"glm-full", row("z-ai/glm-4.7", kOpenRouter)},
      {"devstral", row("mistralai/devstral-2512", kOpenRouter)},
      {"kimi-k2", row("moonshotai/kimi-k2", kOpenRouter)},
      {"deepseek-or", row("deepseek/deepseek-v4-flash", kOpenRouter)},
      {"qwen-flash-direct", row("qwen3-coder-flash", kDashScopeUS)},
      {"qwen-plus-direct", row("qwen3-coder-plus", kDashScopeUS)},
  };
  // Must follow the filling of t.openai, or its aliases would be missing here. Claude aliases come
  // first, then the others in table order; nothing removes duplicates, so an alias must be unique
  // across both tables.
  t.chat = t.claude;
  for (const auto& [alias, r] : t.openai) t.chat.emplace_back(alias, r.model_id);
  return t;
}

const core::Value& required(const core::Value& schema, std::string_view key) {
  const core::Value* v = schema.get(key);
  if (!v) throw selvane::KeyError(std::string(key));
  return *v;
}

}  // namespace

// Exact, case-sensitive match, first hit wins, nullptr if there is none. The pointer leads into
// the vector, so it holds only while the table is unchanged.
const OpenAIModelRow* ChatModelTables::openai_row(std::string_view alias) const {
  for (const auto& [a, r] : openai)
    if (a == alias) return &r;
  return nullptr;
}

const std::string* ChatModelTables::claude_id(std::string_view alias) const {
  for (const auto& [a, id] : claude)
    if (a == alias) return &id;
  return nullptr;
}

// The language makes this initialisation run once even when several threads arrive together; if it
// throws, the next call tries again.
const ChatModelTables& chat_model_tables() {
  static const ChatModelTables tables = build_tables();
  return tables;
}

// "groq" gives the shared key variable and "tolvar" gives TOLVAR_TOKEN. The Claude table is not
// consulted, so "sonnet" and a misspelt alias get the same answer.
std::string key_env_for(std::string_view model) {
  if (const OpenAIModelRow* r = chat_model_tables().openai_row(model)) return r->key_env;
  return "ANTHROPIC_API_KEY";
}

// Keeps the order of the tools; an empty list gives an empty list.
core::Value anthropic_tools_to_openai(const core::Value& tools) {
  core::Value out = core::Value::new_list();
  for (const core::Value& schema : tools.as_list()) {
    core::Value function = core::Value::new_dict({
        {"name", required(schema, "name")},
        {"description", required(schema, "description")},
        {"parameters", required(schema, "input_schema")},
    });
    out.as_list().push_back(core::Value::new_dict({{"type", "function"}, {"function", function}}));
  }
  return out;
}

}  // namespace murvik

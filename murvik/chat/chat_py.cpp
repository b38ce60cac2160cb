/*
 * Fills a Python module with the chat's model tables, prompt texts and switches, plus a few
 * functions that call into C++. bind_chat runs the model part, then the prompt part, then adds the
 * Markdown function. Tables and texts are converted to Python objects once, while the module is
 * being set up, so rebinding or editing them from Python does not change what the C++ side uses.
 */
#include "murvik/chat/chat_py.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <pybind11/stl.h>

#include "murvik/chat/markdown.h"
#include "murvik/chat/models.h"
#include "murvik/chat/prompt.h"
#include "murvik/chat/startup_settings.h"

namespace py = pybind11;

namespace murvik {

namespace {

// Passes the length explicitly because a string_view need not end in a null byte.
py::str text(std::string_view s) { return py::str(s.data(), s.size()); }

void bind_models(py::module_& m) {
  const ChatModelTables& t = chat_model_tables();
  py::dict claude, openai, chat;
  for (const auto& [alias, id] : t.claude) claude[text(alias)] = text(id);
  // Python callers depend on the tuple's order: model id, base URL, name of the key's environment
  // variable.
  for (const auto& [alias, r] : t.openai)
    openai[text(alias)] = py::make_tuple(text(r.model_id), text(r.base_url), text(r.key_env));
  for (const auto& [alias, id] : t.chat) chat[text(alias)] = text(id);
  m.attr("CLAUDE_MODELS") = claude;
  m.attr("OPENAI_MODELS") = openai;
  m.attr("CHAT_MODELS") = chat;

  // Never raises: anything that is not an OpenAI-compatible alias reads the Anthropic key.
  m.def(
      "key_env_for",
      [](py::object model) {
        // The type is tested first because casting None or a number to a string would throw.
        if (!PyUnicode_Check(model.ptr())) return std::string("ANTHROPIC_API_KEY");
        return key_env_for(model.cast<std::string>());
      },
      py::arg("model"));

  // Works on the host's own objects so that `parameters` stays the schema's input_schema.
  m.def("_anthropic_tools_to_openai", [](py::list tools) {
    py::list out;
    // Wraps each schema in the function form: name "a" with input_schema S becomes type "function"
    // whose function holds name "a" and parameters S. S is the same Python object, not a copy, and
    // a schema lacking one of the three keys raises KeyError.
    for (py::handle schema : tools) {
      py::dict function;
      function["name"] = schema["name"];
      function["description"] = schema["description"];
      function["parameters"] = schema["input_schema"];
      py::dict tool;
      tool["type"] = "function";
      tool["function"] = function;
      out.append(tool);
    }
    return out;
  });
}

void bind_prompt(py::module_& m) {
  m.attr("NAVIGATION_CORE") = text(NAVIGATION_CORE);
  m.attr("TIER_TAXONOMY") = text(TIER_TAXONOMY);
  m.attr("REFERENCE_TOPICS_GUIDE") = text(REFERENCE_TOPICS_GUIDE);
  m.attr("MARKUP_ENGINE_GUIDE") = text(MARKUP_ENGINE_GUIDE);
  m.attr("TOOL_CONVENTIONS") = text(TOOL_CONVENTIONS);
  m.attr("_CHAT_SYSTEM_PROMPT_TEMPLATE") = text(CHAT_SYSTEM_PROMPT_TEMPLATE);
  py::dict blocks;
  // Each mode maps to two texts, keyed by the placeholder they belong to.
  for (const UiBlock& b : UI_BLOCKS) {
    py::dict texts;
    texts["__UI_SELECTION_BLOCK__"] = text(b.selection);
    texts["__UI_BACKTICK_BLOCK__"] = text(b.backtick);
    blocks[text(b.mode)] = texts;
  }
  m.attr("_UI_BLOCKS") = blocks;
  m.attr("_UI_SELECTION_NOTE") = text(UI_SELECTION_NOTE);

  m.def(
      "chat_system_prompt",
      [](py::object ui) {
        // Whatever is not a text is no mode either: the same ValueError, naming it as
        // the host prints it.
        std::optional<std::string> mode;
        if (!ui.is_none()) {
          Py_ssize_t n = 0;
          // A str with a lone surrogate has no UTF-8 form: the call returns null and leaves a
          // Python error set. That error is cleared before the ValueError is raised. Objects that
          // are not str take the same branch.
          const char* utf8 = PyUnicode_Check(ui.ptr()) ? PyUnicode_AsUTF8AndSize(ui.ptr(), &n) : nullptr;
          if (!utf8) {
            PyErr_Clear();
            throw py::value_error(unknown_ui_text(py::repr(ui).cast<std::string>()));
          }
          mode.emplace(utf8, static_cast<size_t>(n));
        }
        // None arrives here as an empty optional. An unknown mode's C++ exception is turned into a
        // ValueError with the same text.
        try {
          return chat_system_prompt(mode);
        } catch (const UnknownUiMode& e) {
          throw py::value_error(e.what());
        }
      },
      py::arg("ui") = py::none());
  // These values come from the startup settings and are read once, during binding.
  const StartupSettings& settings = startup_settings();
  m.attr("CHAT_SYSTEM_PROMPT") = settings.chat_system_prompt;

  m.attr("READONLY_PROMPT_ADDENDUM") = text(READONLY_PROMPT_ADDENDUM);
  m.attr("EDIT_PROMPT_ADDENDUM") = text(EDIT_PROMPT_ADDENDUM);
  m.attr("ESCALATE_PROMPT_ADDENDUM") = text(ESCALATE_PROMPT_ADDENDUM);
  m.attr("EXEC_PROMPT_ADDENDUM") = settings.exec_prompt_addendum;
  m.attr("ON_FLY_SHELL_PROMPT_ADDENDUM") = text(ON_FLY_SHELL_PROMPT_ADDENDUM);
  m.attr("UI_TOOLS_PROMPT_ADDENDUM") = text(UI_TOOLS_PROMPT_ADDENDUM);
  m.attr("PLANNER_PROMPT") = text(PLANNER_PROMPT);

  m.attr("PLANNER_PROMPT_ENABLED") = PLANNER_PROMPT_ENABLED;
  m.attr("PLAN_NUDGE_ENABLED") = PLAN_NUDGE_ENABLED;
  py::set nudge_tools;
  nudge_tools.add(text("create_file"));
  nudge_tools.add(text("edit_lines"));
  m.attr("PLAN_NUDGE_TOOLS") = nudge_tools;
  m.attr("PLAN_NUDGE") = text(PLAN_NUDGE);
  m.attr("MEMORY_PROMPT") = text(MEMORY_PROMPT);
  m.attr("LIVE_TRANSCRIPT") = true;
  m.attr("PACE_ENABLED") = settings.pace_enabled;
  m.attr("PACE_PROMPT_ADDENDUM") = text(PACE_PROMPT_ADDENDUM);

  m.attr("CHAT_KICKOFF") = text(CHAT_KICKOFF);
  m.attr("SELF_ORIENT_KICKOFF") = text(SELF_ORIENT_KICKOFF);
}

}  // namespace

void bind_chat(py::module_& m) {
  bind_models(m);
  bind_prompt(m);
  // The renderer is set up before md_to_html is registered, so no Python call can come first.
  md_renderer_init();
  m.def(
      "md_to_html",
      [](std::optional<std::string> text) {
        // None renders as an empty text.
        std::string source = text.value_or("");
        std::string html;
        {
          // Only C++ strings are touched while the GIL is released, so other Python threads can
          // run. The result is converted to a Python str after the block has taken the GIL back.
          py::gil_scoped_release unlocked;
          html = md_to_html(source);
        }
        return html;
      },
      py::arg("text"));
}

}  // namespace murvik

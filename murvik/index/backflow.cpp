// Backward data flow: what every proven and dispatch call site passes to a function's
// parameters, then where each directly passed value comes from.
#include "murvik/index/bind_args.h"
#include "murvik/index/flow_walk.h"
#include "murvik/index/origins.h"
#include "murvik/index/queries.h"
#include "murvik/index/tables.h"
#include "selvane/value_text.h"

namespace murvik {

using tables::get;

namespace {

// Arguments beyond this many are cut from the answer's "unbound" list.
constexpr size_t kUnboundShown = 10;
constexpr size_t kOriginsPerParam = 8;

// One argument passed to a parameter, with what the origin walk needs of its site: the
// caller it was passed from (callers that share a label keep their own scope) and the
// site's line.
struct Feed {
  // Serves twice: it is shown in the answer, and the origin walk reads `from` and `expr` back out
  // of it, so both keys must be present.
  Value record;
  // Refers to the id text in the index's caller list without owning it, so a Feed must not outlive
  // the index.
  std::string_view caller;
  int64_t line;
  bool dispatch;
};

struct Feeds {
  OrderedMap<std::string, std::vector<Feed>> by_param;  // every parameter, in order
  // Arguments of direct call sites whose name matches no parameter, such as a surplus "#2" or an
  // unknown keyword.
  std::vector<Value> unbound;
  // For each parameter, how many direct call sites left it to its default.
  OrderedMap<std::string, int64_t> defaulted;
  Value defaults;
};

std::string_view language_of(const CodeIndex& ix, const Value* path) {
  if (!path || !path->is_str()) return {};
  const Value* lang = get(ix.file_language, path->as_str());
  return lang && lang->is_str() ? std::string_view(lang->as_str()) : std::string_view();
}

// Binds every site of (caller, callee) to `params`; `dispatch_name` is set for the call
// sites of a base method, which add feeds only.
void bind_sites(const CodeIndex& ix, std::string_view caller, std::string_view callee,
                const std::vector<std::string_view>& params, const Value* dispatch_name,
                Feeds& feeds) {
  const Value* sites = ix.edge_sites.find(StrPairView{caller, callee});
  if (!sites || !sites->is_sequence() || sites->as_list().empty()) return;
  Value from = caller_label(ix, caller);
  const Value* meta = ix.node(caller);
  const Value* path = meta ? get(*meta, "path") : nullptr;
  std::string_view language = language_of(ix, path);
  std::string buf;
  for (const Value& site : sites->as_list()) {
    Value at(site_at(path, site));
    int64_t line = line_or(get(site, "line"), LINE_AFTER_ALL);
    const Value* args = get(site, "args");
    std::string_view arg_text;
    if (args && args->is_str()) {
      arg_text = args->as_str();
    } else if (args) {
      // Arguments not stored as text are rendered into buf, which is declared outside the loop so
      // that arg_text stays valid while the binder is in use.
      buf = selvane::value_text(*args);
      arg_text = buf;
    }
    ArgBinder binder(arg_text, params, language);
    std::vector<std::string> bound;
    bool splat = false;
    while (auto pair = binder.next()) {
      std::vector<Feed>* list = feeds.by_param.find(pair->param);
      if (dispatch_name) {
        // The site calls the base method while `params` belong to the override, so an argument
        // that fits none of them is dropped and not reported as unbound.
        if (!list) continue;
        list->push_back({Value::new_dict({{"from", from},
                                          {"expr", Value(pair->expr)},
                                          {"at", at},
                                          {"via_dispatch", *dispatch_name}}),
                         caller, line, true});
        continue;
      }
      // A splat may fill any parameter, so such a site cannot tell which defaults apply and is
      // left out of the default count below.
      if (pair->param == "*") splat = true;
      if (list) {
        list->push_back({Value::new_dict({{"from", from}, {"expr", Value(pair->expr)}, {"at", at}}),
                         caller, line, false});
      } else {
        feeds.unbound.push_back(Value::new_dict(
            {{"from", from}, {"expr", Value(pair->expr)}, {"at", at}, {"as", Value(pair->param)}}));
      }
      // The name is moved away only here, after the lookup and the records have read it.
      bound.push_back(std::move(pair->param));
    }
    if (dispatch_name || splat) continue;
    for (std::string_view p : params) {
      bool was_bound = false;
      for (const std::string& b : bound) was_bound = was_bound || b == p;
      // With parameters a and b and a default recorded for b, a site passing just `1` binds a and
      // adds one to b's count. An unbound parameter without a recorded default is not counted; it
      // may end up under no_static_feed.
      if (!was_bound && feeds.defaults.as_dict().contains(p)) ++feeds.defaulted[std::string(p)];
    }
  }
}

// The parameter texts of a node with parameters; empty when it has none.
std::vector<std::string_view> parameters_of(const Value& meta) {
  std::vector<std::string_view> out;
  const Value* params = get(meta, "parameters");
  if (!params || !params->is_sequence()) return out;
  for (const Value& p : params->as_list())
    out.push_back(p.is_str() ? std::string_view(p.as_str()) : std::string_view());
  return out;
}

Feeds collect_feeds(const CodeIndex& ix, std::string_view id, const Value& meta,
                    const std::vector<std::string_view>& params) {
  Feeds feeds;
  // Creating all lists up front fixes the output order and lets bind_sites take a failed lookup to
  // mean "not a parameter".
  for (std::string_view p : params) feeds.by_param.emplace(p);
  const Value* defaults = get(meta, "param_defaults");
  feeds.defaults = defaults && defaults->is_dict() ? *defaults : Value::new_dict();
  // Direct callers go first, so within each parameter their feeds stand ahead of the via_dispatch
  // ones.
  for (const Value& caller : CodeIndex::list_under(ix.callers_of, id))
    bind_sites(ix, caller.as_str(), id, params, nullptr, feeds);
  for (const Value& base : CodeIndex::list_under(ix.dispatch_bases_of, id)) {
    Value name(tail_of(base.as_str()));
    for (const Value& caller : CodeIndex::list_under(ix.callers_of, base.as_str()))
      bind_sites(ix, caller.as_str(), base.as_str(), params, &name, feeds);
  }
  return feeds;
}

Value feeds_value(const Feeds& feeds) {
  Value out = Value::new_dict();
  for (const auto& [param, list] : feeds.by_param) {
    // A parameter without feeds is left out here; backflow() lists it under defaulted or
    // no_static_feed instead.
    if (list.empty()) continue;
    Value records = Value::new_list();
    for (const Feed& f : list) records.as_list().push_back(f.record);
    out.as_dict().set(param, std::move(records));
  }
  return out;
}

}  // namespace

// Takes an exact node id and does no name resolution. A null Value means an unknown node or one
// without parameters; an empty dict means there are parameters but no feeds.
Value backflow_feeds(const CodeIndex& ix, std::string_view id) {
  const Value* meta = ix.node(id);
  if (!meta) return Value();
  std::vector<std::string_view> params = parameters_of(*meta);
  if (params.empty()) return Value();
  return feeds_value(collect_feeds(ix, id, *meta, params));
}

// Collects the feeds once and derives the rest of the answer from them: defaults, parameters
// nobody fills, origins and the closing note. When the name does not resolve, resolve_target's own
// answer is returned unchanged.
Value backflow(const CodeIndex& ix, std::string_view name_or_id) {
  Target target = resolve_target(ix, name_or_id);
  if (!target.resolved()) return target.answer;
  const std::string& id = target.id();
  const Value* meta = ix.node(id);
  std::vector<std::string_view> params;
  if (meta) params = parameters_of(*meta);
  // An unknown node ends up here too, as its params stay empty, so `meta` is not null past this
  // check.
  if (params.empty()) {
    return Value::new_dict(
        {{"target", target.brief},
         {"note", Value("no parameters recorded -- nothing flows in, or not a function")}});
  }
  Feeds feeds = collect_feeds(ix, id, *meta, params);
  Value out = Value::new_dict();
  core::Dict& d = out.as_dict();
  d.set("target", target.brief);
  d.set("parameters", *get(*meta, "parameters"));
  d.set("feeds", feeds_value(feeds));

  if (!feeds.defaulted.empty()) {
    Value defaulted = Value::new_dict();
    for (const auto& [param, count] : feeds.defaulted) {
      const Value* value = feeds.defaults.as_dict().find(param);
      defaulted.as_dict().set(
          param, Value::new_dict({{"value", value ? *value : Value()}, {"call_sites", count}}));
    }
    d.set("defaulted", std::move(defaulted));
  }
  Value no_feed = Value::new_list();
  for (std::string_view p : params) {
    const std::vector<Feed>* list = feeds.by_param.find(p);
    // Dispatch feeds count as feeds here. A leading self or cls gets no positional argument from
    // ArgBinder, so it usually lands in this list.
    if ((!list || list->empty()) && !feeds.defaulted.find(p)) no_feed.as_list().push_back(Value(p));
  }
  bool has_no_feed = !no_feed.as_list().empty();
  if (has_no_feed) d.set("no_static_feed", no_feed);
  if (!feeds.unbound.empty()) {
    if (feeds.unbound.size() > kUnboundShown) feeds.unbound.resize(kUnboundShown);
    d.set("unbound", Value::new_list(std::move(feeds.unbound)));
  }

  // One walk for every parameter (its word patterns are compiled once per query); each
  // parameter keeps its first 8 distinct origins, so its walk ends once it has them.
  Value origins = Value::new_dict();
  // The sink writes through this pointer, which is aimed at each parameter's own collector in
  // turn. It must be set before walk.expr() runs, as it starts out null.
  DistinctRecords* kept_now = nullptr;
  RecordSink sink([&](Value r) { return kept_now->add(std::move(r)); });
  OriginWalk walk(ix, sink);
  for (const auto& [param, list] : feeds.by_param) {
    DistinctRecords kept(kOriginsPerParam);
    kept_now = &kept;
    // Lifts the stop left by the previous parameter; otherwise one full collector would end the
    // walks of all that follow.
    sink.restart();
    for (const Feed& f : list) {
      // Dispatch feeds appear in the answer but are not traced to origins.
      if (f.dispatch || sink.stopped()) continue;
      const Value& from = *f.record.get("from");
      const std::string& expr = f.record.get("expr")->as_str();
      // The path starts with the call itself, written as the caller's label and then the
      // expression in parentheses. It is passed by address and lives for this iteration only.
      Via start{Value(selvane::value_text(from) + "(" + expr + ")"), nullptr};
      walk.expr(expr, f.caller, f.line, FLOW_DEPTH, nullptr, &start);
    }
    if (!kept.kept.empty()) origins.as_dict().set(param, Value::new_list(std::move(kept.kept)));
  }
  if (origins.size() > 0) d.set("origins", std::move(origins));

  // The note needs both conditions: a parameter that nothing fills and no direct caller at all. A
  // single dispatch feed, on whichever parameter, selects the first wording.
  if (has_no_feed && CodeIndex::list_under(ix.callers_of, id).empty()) {
    bool dispatch = false;
    for (const auto& [param, list] : feeds.by_param)
      for (const Feed& f : list) dispatch = dispatch || f.dispatch;
    d.set("note",
          Value(dispatch ? "no proven DIRECT callers, but this overrides a base method -- the "
                           "via_dispatch feeds above are the calls that can land here at runtime "
                           "(execute_from + real_values confirms which do)"
                         : "no proven callers -- an entry point, callback, or dynamically "
                           "dispatched target: values enter from outside the static graph "
                           "(execute_from + real_values is what sees them)"));
  }
  return out;
}

}  // namespace murvik

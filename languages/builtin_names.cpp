// Names a language provides globally, so that a call of one stays an outside call unless
// the calling file defines or imports the name itself; and the languages in which a bare
// call always names a method, never a variable of the caller.
#include "languages/storage.h"

namespace languages {
namespace {

// Python 3.13's `builtins` module: every name of `dir(builtins)` in an interpreter started
// with the site module (which adds exit, quit, help and the notices).
constexpr auto kPythonBuiltins = detail::names({
    "ArithmeticError", "AssertionError", "AttributeError", "BaseException",
    "BaseExceptionGroup", "BlockingIOError", "BrokenPipeError", "BufferError", "BytesWarning",
    "ChildProcessError", "ConnectionAbortedError", "ConnectionError",
    "ConnectionRefusedError", "ConnectionResetError", "DeprecationWarning", "EOFError",
    "Ellipsis", "EncodingWarning", "EnvironmentError", "Exception", "ExceptionGroup", "False",
    "FileExistsError", "FileNotFoundError", "FloatingPointError", "FutureWarning",
    "GeneratorExit", "IOError", "ImportError", "ImportWarning", "IndentationError",
    "IndexError", "InterruptedError", "IsADirectoryError", "KeyError", "KeyboardInterrupt",
    "LookupError", "MemoryError", "ModuleNotFoundError", "NameError", "None",
    "NotADirectoryError", "NotImplemented", "NotImplementedError", "OSError", "OverflowError",
    "PendingDeprecationWarning", "PermissionError", "ProcessLookupError",
    "PythonFinalizationError", "RecursionError", "ReferenceError", "ResourceWarning",
    "RuntimeError", "RuntimeWarning", "StopAsyncIteration", "StopIteration", "SyntaxError",
    "SyntaxWarning", "SystemError", "SystemExit", "TabError", "TimeoutError", "True",
    "TypeError", "UnboundLocalError", "UnicodeDecodeError", "UnicodeEncodeError",
    "UnicodeError", "UnicodeTranslateError", "UnicodeWarning", "UserWarning", "ValueError",
    "Warning", "ZeroDivisionError", "_IncompleteInputError", "__build_class__", "__debug__",
    "__doc__", "__import__", "__loader__", "__name__", "__package__", "__spec__", "abs",
    "aiter", "all", "anext", "any", "ascii", "bin", "bool", "breakpoint", "bytearray",
    "bytes", "callable", "chr", "classmethod", "compile", "complex", "copyright", "credits",
    "delattr", "dict", "dir", "divmod", "enumerate", "eval", "exec", "exit", "filter",
    "float", "format", "frozenset", "getattr", "globals", "hasattr", "hash", "help", "hex",
    "id", "input", "int", "isinstance", "issubclass", "iter", "len", "license", "list",
    "locals", "map", "max", "memoryview", "min", "next", "object", "oct", "open", "ord",
    "pow", "print", "property", "quit", "range", "repr", "reversed", "round", "set",
    "setattr", "slice", "sorted", "staticmethod", "str", "sum", "super", "tuple", "type",
    "vars", "zip",
});

// The ECMAScript global object's standard properties (Annex B's escape and unescape included)
// and Intl, then the globals that Node.js and browsers commonly provide.
constexpr auto kJavaScriptGlobals = detail::names({
    "AggregateError", "Array", "ArrayBuffer", "Atomics", "BigInt", "BigInt64Array",
    "BigUint64Array", "Boolean", "DataView", "Date", "Error", "EvalError",
    "FinalizationRegistry", "Float16Array", "Float32Array", "Float64Array", "Function",
    "Infinity", "Int16Array", "Int32Array", "Int8Array", "Intl", "Iterator", "JSON", "Map",
    "Math", "NaN", "Number", "Object", "Promise", "Proxy", "RangeError", "ReferenceError",
    "Reflect", "RegExp", "Set", "SharedArrayBuffer", "String", "Symbol", "SyntaxError",
    "TypeError", "URIError", "Uint16Array", "Uint32Array", "Uint8Array", "Uint8ClampedArray",
    "WeakMap", "WeakRef", "WeakSet", "decodeURI", "decodeURIComponent", "encodeURI",
    "encodeURIComponent", "escape", "eval", "globalThis", "isFinite", "isNaN", "parseFloat",
    "parseInt", "undefined", "unescape",
    // host globals
    "console", "require", "module", "exports", "process", "global", "window", "self",
    "document", "navigator", "location", "history", "localStorage", "sessionStorage",
    "Buffer", "__dirname", "__filename", "setTimeout", "setInterval", "setImmediate",
    "clearTimeout", "clearInterval", "clearImmediate", "queueMicrotask", "structuredClone",
    "requestAnimationFrame", "cancelAnimationFrame", "fetch", "atob", "btoa", "alert",
    "confirm", "prompt", "URL", "URLSearchParams", "TextEncoder", "TextDecoder",
    "AbortController", "AbortSignal", "Blob", "FormData", "Headers", "Request", "Response",
    "Event", "EventTarget", "CustomEvent", "XMLHttpRequest", "WebSocket", "Worker",
    "MutationObserver", "IntersectionObserver", "ResizeObserver", "DOMParser", "FileReader",
    "MessageChannel", "BroadcastChannel", "DOMException", "WebAssembly", "crypto",
    "performance", "getComputedStyle", "matchMedia",
});

constexpr auto kBuiltinNames = detail::map<NameSet>({
    {"python", kPythonBuiltins},
    {"javascript", kJavaScriptGlobals},
    {"typescript", kJavaScriptGlobals},
    {"tsx", kJavaScriptGlobals},
});

constexpr auto kMethodCallLangs = detail::names({"java", "ruby"});

}  // namespace

constinit const NameMap<NameSet> BUILTIN_NAMES = kBuiltinNames;
constinit const NameSet METHOD_CALL_LANGS = kMethodCallLangs;

}  // namespace languages

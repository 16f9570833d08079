// safe_eval.safe_eval(source): the sandbox rewrite of one Python expression,
// returned as source text.
#include "python_safe_eval/transformer.h"
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/errors.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"

namespace velmo::py {
namespace {

// The single parameter "source"; bound[0] below is its value.
const Param kParams[] = {{"source"}};
const Signature kSignature{"safe_eval()", kParams, 1, 1};

PyObject* safe_eval_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<1>(kSignature, args, nargsf, kwnames);
    // A conversion failure is reported under the argument name "source".
    std::string_view source = argument("source", [&] { return str_view(bound[0]); });
    auto result = safe_eval::safe_eval(source);
    // A transformer refusal becomes SyntaxError carrying its message. raise throws, so the
    // dereference below runs only on success.
    if (!result) raise(PyExc_SyntaxError, result.error());
    return from_str(*result);
  });
}

// The text before the "--" line follows the interpreter's text-signature convention, which
// introspection reads as the signature.
PyMethodDef kSafeEvalDef = fastcall_method(
    "safe_eval", safe_eval_entry,
    "safe_eval(source)\n--\n\n"
    "Transform a Python expression string to make it safe for evaluation.\n"
    "\n"
    "Args:\n"
    "    source (str): One Python expression.\n"
    "\n"
    "Returns:\n"
    "    str: The transformed expression, to be evaluated where `context`,\n"
    "    `source` and the helper functions below are defined.\n"
    "\n"
    "Raises:\n"
    "    SyntaxError: The text is not one Python expression, or it uses a\n"
    "    construct that cannot be made safe (await, yield, async\n"
    "    comprehensions, a binding that would shadow a helper, ...).\n"
    "\n"
    "Transformations (span = the (start, end) byte range of the original):\n"
    "    name            -> variable(context, source, span, 'name')\n"
    "    f(*a, k=v)      -> call(context, source, span, f', *a', k=v')\n"
    "    obj.attr        -> attribute(context, source, span, obj', 'attr')\n"
    "    obj[i]          -> subscript(context, source, span, obj', i')\n"
    "    a:b:c           -> slice(context, source, span, a', b', c')\n"
    "    (x := v)        -> assign(context, source, span, 'x', v')\n"
    "    f'..{v!c:s}..'  -> format(context, source, span, '..{}..', (v', 'c', 's'))\n"
    "    t'..{v!c:s}..'  -> template(context, source, span, '..',\n"
    "                           interpolation(context, source, span, v', '', 'c', 's'), '..')\n"
    "    Lambda parameters and comprehension variables stay bare names inside\n"
    "    their scope; literals, operators and containers are kept.\n");
// Registered under "safe_eval" during static initialization; the module body adds it only if that
// name is in its fixed table.
VELMO_REGISTER_FUNCTION(kSafeEvalDef);

}  // namespace
}  // namespace velmo::py

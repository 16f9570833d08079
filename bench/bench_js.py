"""analyze_component_source against esprima's parseModule (parse only) on generated component scripts."""
import esprima

import velmo_core._rust as rust

analyze = rust.template_parser.analyze_component_source

COMPONENT = """
const api_{i} = createApi({{ base: "/v{i}", retries: {i} % 3 }});
export async function load_{i}(id, {{ force = false, ...rest }} = {{}}) {{
  const [first, second] = await Promise.all([api_{i}.get(`/items/${{id}}`), api_{i}.list(rest)]);
  return force ? {{ ...first, extra: second.map((x) => x.value * 2) }} : first;
}}
class Store_{i} extends Base {{
  constructor(options) {{ super(options); this.items = []; }}
  get size() {{ return this.items.length; }}
  add(item) {{ if (item && !this.items.includes(item)) {{ this.items.push(item); }} return this; }}
}}
$component(({{ scope, props, state }}) => {{
  scope.title = props.title || "Item {i}";
  scope.count = 0;
  scope["label"] = `#${{props.id}}`;
  Object.assign(scope, {{ open: false, items: [], toggle() {{ scope.open = !scope.open; }} }});
  for (let k = 0; k < props.limit; k++) {{ scope.count += k; }}
  switch (state.mode) {{ case "a": scope.mode = 1; break; default: scope.mode = 0; }}
  try {{ scope.data = JSON.parse(props.raw); }} catch (err) {{ console.error(err); }}
  return () => {{ scope.items = scope.items.filter((it) => it.id !== props.id); }};
}});
"""


def corpus(size):
    parts, i, total = [], 0, 0
    while total < size:
        chunk = COMPONENT.format(i=i)
        parts.append(chunk)
        total += len(chunk)
        i += 1
    return "".join(parts)


def case(size, label):
    text = corpus(size)
    assert analyze(text)[0]
    esprima.parseModule(text)
    return (f"component source {label} vs esprima.parseModule", lambda: analyze(text), lambda: esprima.parseModule(text))


CASES = [case(1_000, "1 KB"), case(20_000, "20 KB"), case(200_000, "200 KB")]

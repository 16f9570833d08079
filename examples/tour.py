"""A short tour of what velmo_core._rust offers so far."""
import velmo_core._rust as rust

print("submodules:", rust.__all__)
for name in rust.__all__:
    print(f"  {name}: {getattr(rust, name).__all__}")
tp = rust.template_parser
print("void elements:", sorted(tp.HTML_VOID_ELEMENTS))
print("structural attributes of vl-fill:", sorted(tp.STRUCTURAL_TAG_ATTRIBUTE_NAMES["vl-fill"]))

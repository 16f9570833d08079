from velmo_core import (
    _ownership as ownership,
    client_graph as client_graph,
    html_transform as html_transform,
    i18n as i18n,
    safe_eval as safe_eval,
    template_formatter as template_formatter,
    template_parser as template_parser,
)
from velmo_core import InternalFault as _InternalFault

__all__ = ["ownership", "html_transform", "client_graph", "i18n", "safe_eval", "template_formatter", "template_parser"]

"""transform_html and mark_html against selectolax (lexbor) and lxml.html parse + serialize."""
import lxml.html
from selectolax.lexbor import LexborHTMLParser

import velmo_core._rust as rust

ht = rust.html_transform

HEAD = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Orders &amp; invoices &mdash; Dashboard</title>
<link rel="stylesheet" href="/static/app.css?v=3">
<style>
  .card > .title { font-weight: 600; }
  table td:nth-child(2n) { background: #fafafa; }
</style>
<script>
  window.APP = {user: "ana", flags: {beta: true}};
  if (window.APP.flags.beta && 1 < 2) { console.log("<ready>"); }
</script>
</head>
<body class="layout">
<header class="top"><nav><ul>
<li><a href="/">Home</a></li><li><a href="/orders" class="active">Orders</a></li>
<li><a href="/invoices">Invoices</a></li><li><a href="/settings">Settings</a></li>
</ul></nav></header>
<main id="content">
"""

CARD = """<section class="card" data-id="card-{i}">
  <h2 class="title">Order #{i} <small>({i} items)</small></h2>
  <!-- summary for order {i} -->
  <p>Placed by <strong>Customer {i}</strong> on 2026-03-{d:02d} &ndash; total &euro;{i}.50.
  Notes: &quot;deliver after 5pm&quot;, gate code 4&#52;2.</p>
  <img src="/img/order-{i}.png" alt="order {i}" width="64" height="64">
  <table class="lines">
    <thead><tr><th>Item</th><th>Qty</th><th>Price</th></tr></thead>
    <tbody>
      <tr><td>Widget {i}</td><td>2</td><td>&euro;3.00</td></tr>
      <tr><td>Gadget {i}</td><td>1</td><td>&euro;9.99</td></tr>
    </tbody>
  </table>
  <form method="post" action="/orders/{i}/ship">
    <input type="hidden" name="csrf" value="tok{i}">
    <label>Carrier <select name="carrier"><option value="a">A</option><option value="b" selected>B</option></select></label>
    <br>
    <button type="submit" class="btn primary">Ship</button>
  </form>
  <template vl-render-id="child-{i}"> </template>
</section>
"""

TAIL = """</main>
<footer><p>&copy; 2026 Example. <a href="/terms">Terms</a></p></footer>
</body>
</html>
"""


def page(size):
    parts = [HEAD]
    i = 0
    total = len(HEAD) + len(TAIL)
    while total < size:
        card = CARD.format(i=i, d=i % 28 + 1)
        parts.append(card)
        total += len(card)
        i += 1
    parts.append(TAIL)
    return "".join(parts)


def selectolax_roundtrip(html):
    return lambda: LexborHTMLParser(html).html


def lxml_roundtrip(html):
    return lambda: lxml.html.tostring(lxml.html.document_fromstring(html), encoding="unicode")


CASES = []
for label, size in [("10 KB", 10_000), ("100 KB", 100_000), ("1 MB", 1_000_000)]:
    html = page(size)
    transform = lambda h=html: ht.transform_html(h, ["data-root"], ["data-v-1"])  # noqa: E731
    mark = lambda h=html: ht.mark_html(h, ["data-cid-c1"], "vl-render-id")  # noqa: E731
    transform()
    mark()
    CASES.append((f"transform_html {label} vs selectolax", transform, selectolax_roundtrip(html)))
    CASES.append((f"transform_html {label} vs lxml.html", transform, lxml_roundtrip(html)))
    CASES.append((f"mark_html {label} vs selectolax", mark, selectolax_roundtrip(html)))
    CASES.append((f"mark_html {label} vs lxml.html", mark, lxml_roundtrip(html)))

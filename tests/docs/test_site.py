"""The documentation site as a reader meets it: served over HTTP on 127.0.0.1
and loaded in headless Chromium (Debian's chromium and chromium-driver). The
overview, the container page, the streaming page, the audit page, the
recipes, the Algorithms page and the Python and C references load with no
console errors and no broken internal links, every
cross-reference of the site resolves, the layout picture is drawn, and the
search finds from_bytes. Screenshots are kept in build/docs/screenshots."""
import functools
import http.server
import threading
import urllib.error
import urllib.parse
import urllib.request
from html.parser import HTMLParser
from pathlib import Path

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

ROOT = Path(__file__).resolve().parents[2]
HTML = ROOT / "build" / "docs" / "html"
SCREENSHOTS = ROOT / "build" / "docs" / "screenshots"
PAGES = {"overview": "index.html", "container": "container.html", "streaming": "streaming.html",
         "audit": "audit.html", "python-reference": "python.html", "recipes": "recipes.html",
         "algorithms": "algorithms.html", "c-reference": "c.html"}


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@pytest.fixture(scope="module")
def site():
    """The base URL of the built site, served on 127.0.0.1 only."""
    if not (HTML / "index.html").exists():
        pytest.fail("no site in build/docs/html: run 'bash docs/build.sh' first")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=HTML))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{server.server_address[1]}/"
    server.shutdown()
    server.server_close()


@pytest.fixture(scope="module")
def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,1600",
                     "--no-proxy-server", "--disable-extensions", "--disable-background-networking"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=options)
    yield driver
    driver.quit()


def console_errors(browser):
    return [entry["message"] for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]


class Anchors(HTMLParser):
    """The ids and names a page offers as link targets."""

    def __init__(self):
        super().__init__()
        self.targets = set()

    def handle_starttag(self, tag, attrs):
        self.targets.update(value for name, value in attrs if name in ("id", "name") and value)


@functools.lru_cache(maxsize=None)
def fetch_targets(url):
    with urllib.request.urlopen(url, timeout=10) as response:
        parser = Anchors()
        parser.feed(response.read().decode("utf-8", "replace"))
        return frozenset(parser.targets)


@pytest.mark.parametrize("name", PAGES)
def test_page_loads_cleanly_with_working_links(site, browser, name):
    browser.get(site + PAGES[name])
    WebDriverWait(browser, 10).until(lambda b: b.execute_script("return document.readyState") == "complete")
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    browser.save_screenshot(str(SCREENSHOTS / f"{name}.png"))
    assert browser.title and "404" not in browser.title
    assert console_errors(browser) == []

    links = {a.get_attribute("href") for a in browser.find_elements(By.CSS_SELECTOR, "a[href]")}
    internal = sorted(link for link in links if link.startswith(site))
    assert internal, "a page of the site links to nothing"
    broken = []
    for link in internal:
        page, _, fragment = link.partition("#")
        try:
            targets = fetch_targets(page)
        except urllib.error.HTTPError as error:
            broken.append(f"{link}: HTTP {error.code}")
            continue
        if fragment and urllib.parse.unquote(fragment) not in targets:
            broken.append(f"{link}: no such anchor")
    assert broken == []


class UnresolvedReferences(HTMLParser):
    """The text of each cross-reference (a role such as {py:func} or
    {c:func}) that Sphinx could not turn into a link."""

    def __init__(self):
        super().__init__()
        self.links_open, self.current, self.found = 0, None, []

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.links_open += 1
        classes = (dict(attrs).get("class") or "").split()
        if tag == "code" and "xref" in classes and not self.links_open:
            self.current = []
            self.found.append(self.current)

    def handle_endtag(self, tag):
        if tag == "a":
            self.links_open -= 1
        if tag == "code":
            self.current = None

    def handle_data(self, data):
        if self.current is not None:
            self.current.append(data)


def test_every_cross_reference_resolves():
    unresolved = {}
    for page in sorted(HTML.glob("*.html")):
        parser = UnresolvedReferences()
        parser.feed(page.read_text(encoding="utf-8"))
        if parser.found:
            unresolved[page.name] = ["".join(text) for text in parser.found]
    assert unresolved == {}


def test_layout_picture_is_drawn(site, browser):
    browser.get(site + PAGES["container"])
    picture = browser.find_element(By.CSS_SELECTOR, ".layout-picture-frame svg.layout-picture")
    shown = picture.size
    assert shown["width"] > 0 and shown["height"] > 0
    assert len(picture.find_elements(By.CSS_SELECTOR, "rect")) >= 9
    picture.screenshot(str(SCREENSHOTS / "layout-picture.png"))


def test_search_finds_from_bytes(site, browser):
    browser.get(site + "search.html?q=from_bytes")
    results = WebDriverWait(browser, 20).until(
        lambda b: b.find_elements(By.CSS_SELECTOR, "#search-results ul.search li a"))
    texts = [r.text for r in results]
    assert any("from_bytes" in text for text in texts), texts
    browser.save_screenshot(str(SCREENSHOTS / "search-from_bytes.png"))
    assert console_errors(browser) == []


# Pages whose code blocks may overflow at 1280 px, with the long literal line
# that does: none, since code blocks wrap (docs/_static/kiv.css).
OVERFLOW_EXCEPTIONS = {}

# Every element of a page wider than its own box (and so with a horizontal
# scroll bar), and whether the page as a whole is wider than the window.
OVERFLOW = """
const out = [];
for (const e of document.querySelectorAll('article *')) {
  const style = getComputedStyle(e);
  if (!['auto', 'scroll'].includes(style.overflowX) || e.scrollWidth <= e.clientWidth + 1) continue;
  if (e.closest('.layout-picture-frame')) continue;
  const lines = (e.innerText || '').split('\\n');
  out.push(lines.reduce((a, b) => (a.length >= b.length ? a : b), '').slice(0, 80));
}
return [document.documentElement.scrollWidth > window.innerWidth, out];
"""


def test_no_horizontal_scroll_bar_at_1280_px(site, browser):
    browser.set_window_size(1280, 1600)
    assert browser.execute_script("return window.innerWidth") == 1280
    found = {}
    for page in sorted(HTML.glob("*.html")):
        browser.get(site + page.name)
        page_wider, scrolled = browser.execute_script(OVERFLOW)
        if page_wider or scrolled:
            found[page.name] = (page_wider, scrolled)
    assert found == OVERFLOW_EXCEPTIONS


# The smallest label of the layout picture as shown (its font size times the
# picture's scale), and the fill of its first box.
PICTURE = """
const svg = document.querySelector('.layout-picture-frame svg');
const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
const sizes = [...svg.querySelectorAll('text')].map(t => parseFloat(getComputedStyle(t).fontSize) * scale);
const frame = svg.closest('.layout-picture-frame');
return {smallest: Math.min(...sizes), labels: sizes.length,
        fill: getComputedStyle(svg.querySelector('rect')).fill,
        text: getComputedStyle(svg.querySelector('text')).fill,
        background: getComputedStyle(document.body).backgroundColor,
        page_wider: document.documentElement.scrollWidth > window.innerWidth,
        frame_scrolls: frame.scrollWidth > frame.clientWidth};
"""


@pytest.mark.parametrize("width", [1280, 390])
def test_layout_picture_legible(site, browser, width):
    browser.set_window_size(width, 1600)
    try:
        browser.get(site + PAGES["container"])
        shown = browser.execute_script(PICTURE)
        browser.save_screenshot(str(SCREENSHOTS / f"container-{width}px.png"))
    finally:
        browser.set_window_size(1280, 1600)
    assert shown["labels"] >= 27 and shown["smallest"] >= 11
    # At phone width the picture scrolls in its frame; the page does not.
    assert not shown["page_wider"]
    assert shown["frame_scrolls"] == (width < 640)


def test_layout_picture_takes_the_themes_colours(site, browser):
    browser.get(site + PAGES["container"])
    schemes = {}
    for theme in ("light", "dark"):
        browser.execute_script("document.body.dataset.theme = arguments[0]", theme)
        schemes[theme] = browser.execute_script(PICTURE)
    browser.find_element(By.CSS_SELECTOR, ".layout-picture-frame").screenshot(
        str(SCREENSHOTS / "layout-picture-dark.png"))
    light, dark = schemes["light"], schemes["dark"]
    assert light["background"] != dark["background"]
    # The labels follow the theme's text colour: dark on light, light on dark.
    assert light["text"] != dark["text"]
    assert light["fill"] != "rgb(255, 255, 255)" and dark["fill"] != "rgb(255, 255, 255)"

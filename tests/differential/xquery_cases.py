"""Generated cases of the XQuery differential run: documents, statements in the engine's
dialect, and for each statement a reference query in standard XQuery that computes what the
dialect defines, so that an XQuery processor answers it.

Every case is made from one seeded random source, so a seed and a count always give the same
cases. A case is a document, one or two statements (a node update is followed by a statement
that returns the changed document) and the reference query of each. Each generated piece is
written twice at once, in the dialect and in XQuery; where the dialect defines an answer that
differs from XQuery's, the XQuery side computes the dialect's answer, and the comment beside it
says what differs.

The reference query returns one line per result row: the fields joined by "|", each field its
kind ("3" integer, "4" double, "5" text), then ":" and the value, or "~" for no value; "|" and
"\\" in values are escaped with "\\". Shapes that meet faults not mended yet carry a tag and are
only generated when the tag is allowed (see KNOWN).
"""

import random
import re

# Tags of shapes that meet faults under repair elsewhere, each with what it meets; generated
# only when asked for. None is open now.
KNOWN = {}

# The reference side's own functions: how the dialect reads a node's value, writes XML text,
# numbers elements and converts texts to numbers. The document is bound to $d.
PROLOGUE = r"""
declare variable $d external;
declare variable $escape external;

(: A node's value: an attribute's text; an element's character data before its first child
   element, without leading blanks and line ends. An empty value is no value. :)
declare function local:val($n as node()) as xs:string? {
  let $t := if ($n instance of attribute()) then string($n)
            else replace(string-join($n/text()[empty(preceding-sibling::*)]), '^[ &#9;&#10;&#13;]+', '')
  return if ($t = '') then () else $t
};

(: The string value of the nodes of a path: one node gives its value, several give their
   values joined by one blank. :)
declare function local:sv($ns as node()*) as xs:string? {
  if (empty($ns)) then ()
  else if (count($ns) = 1) then local:val($ns)
  else string-join($ns ! local:val(.), ' ')
};

(: Texts in XML text are escaped under the XML format that escapes (2), as they are under
   any other. :)
declare function local:esc($s as xs:string?) as xs:string {
  if (not($escape)) then string($s) else
  replace(replace(replace(replace(replace(string($s), '&amp;', '&amp;amp;'), '&lt;', '&amp;lt;'),
    '&gt;', '&amp;gt;'), '"', '&amp;quot;'), "'", '&amp;apos;')
};

(: The nodes kept by distinct(): the first of each text, and the first of those without. :)
declare function local:distinct($ns as node()*) as node()* {
  for $n at $i in $ns
  where not(some $m in subsequence($ns, 1, $i - 1) satisfies deep-equal(local:val($m), local:val($n)))
  return $n
};

declare function local:attr($a as attribute()) as xs:string {
  name($a) || '="' || local:esc(string($a)) || '"'
};

(: XML text of an element as the dialect writes it: attributes in the reverse of their
   order in the loaded text, no empty-element tags, no line breaks. An attribute inserted into
   an element becomes its first; the cases insert attributes named z only. :)
declare function local:xml($e as element()) as xs:string {
  '<' || name($e) || string-join(($e/@z, reverse($e/@* except $e/@z)) ! (' ' || local:attr(.))) || '>'
  || local:esc(local:val($e)) || string-join($e/* ! local:xml(.)) || '</' || name($e) || '>'
};

(: The nodes of a path in the dialect's order: the attributes of an element in the order it
   keeps them, the one of local:xml. :)
declare function local:stored($ns as node()*) as node()* {
  if (empty($ns) or exists($ns[not(. instance of attribute())])) then $ns
  else for $p in $ns/.. return ($p/@z, reverse($p/@* except $p/@z))[some $n in $ns satisfies $n is .]
};

(: XML text of the nodes of a path: attributes as name="value" joined by one blank. :)
declare function local:xt($ns as node()*) as xs:string? {
  if (empty($ns)) then ()
  else if ($ns[1] instance of attribute()) then string-join(local:stored($ns) ! local:attr(.), ' ')
  else string-join($ns ! (if (. instance of attribute()) then local:attr(.) else local:xml(.)))
};

(: XML text of a LET node sequence: an attribute after one blank; none is the empty text. :)
declare function local:slot($ns as node()*) as xs:string {
  string-join(local:stored($ns) ! (if (. instance of attribute()) then ' ' || local:attr(.) else local:xml(.)))
};

(: An element's place among the elements of its name under its parent; 0 for attributes. :)
declare function local:pos($n as node()) as xs:integer {
  if ($n instance of attribute()) then 0
  else count($n/preceding-sibling::*[node-name(.) = node-name($n)]) + 1
};

declare function local:last($n as node()) as xs:integer {
  if ($n instance of attribute()) then 0
  else count($n/../*[node-name(.) = node-name($n)])
};

(: A text read as an integer: leading blanks skipped, an optional sign, the digits up to the
   first other byte; no digits give 0. :)
declare function local:int($s as xs:string?) as xs:integer? {
  if (empty($s)) then ()
  else
    let $t := replace($s, '^ +', '')
    return if (matches($t, '^[+\-]?[0-9]')) then xs:integer(replace($t, '^([+\-]?[0-9]+).*$', '$1', 's')) else 0
};

(: A text read as a double the way the C library reads one: the longest number at its start. :)
declare function local:dbl($s as xs:string?) as xs:double? {
  if (empty($s)) then ()
  else
    let $t := replace($s, '^[ &#9;&#10;&#13;]+', '')
    let $p := '^([+\-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+\-]?[0-9]+)?).*$'
    return if (matches($t, $p, 's')) then xs:double(replace($t, $p, '$1', 's')) else 0e0
};

declare function local:trunc($x as xs:double) as xs:integer {
  if ($x < 0) then -xs:integer(floor(-$x)) else xs:integer(floor($x))
};

(: count() kept from the processor's rewrites: count(P/Q) >= 1 of a FOR variable becomes the
   predicate of the variable's path, and a path $x[a/b]/a then becomes $x/a[b], which drops
   the a elements without b. :)
declare %basex:inline(0) function local:count($ns as item()*) as xs:integer { count($ns) };

(: What a row also names, to keep the processor from making a path of the FOR clauses: it
   turns "for $a in $d//sec for $c in $a/sec return $c" into $d//sec/sec, whose nodes come in
   document order, not in the order of the tuples. :)
declare %basex:inline(0) function local:tuple($vars as item()*) as item()* { () };

(: One result field: its kind, then its value or "~" for none. :)
declare function local:f($k as xs:string, $v as xs:anyAtomicType?) as xs:string {
  if (empty($v)) then $k || '~'
  else $k || ':' || replace(replace(replace(replace(string($v), '\\', '\\\\'), '\|', '\\|'),
    '&#10;', '\\n'), '&#13;', '\\r')
};

(: The key a result column sorts by: a number column reads a missing value as 0. :)
declare function local:key($k as xs:string, $v as xs:anyAtomicType?) as xs:anyAtomicType? {
  if ($k = '5') then $v else if (empty($v)) then 0 else $v
};
"""

# Texts of the documents: blanks around some (the dialect keeps a value's trailing blanks and
# drops its leading ones), characters that XML escapes, a line break.
WORDS = ["Alpha", "beta", "Gamma", "delta", "Alpha", "x y", "a&b", "<c>", "Omega", "beta",
         "trail ", "  lead", "two\nlines", "'q'", 'say "hi"']
LITERAL_WORDS = ["Alpha", "beta", "Gamma", "delta", "Omega", "zeta", "B", "b", "", "a&b", "<c>", "trail "]
NEW_NAMES = ["note", "head", "cost", "mark"]

# What each element holds in the generated documents. Ten names in all, so that no name number
# ends in the digits of another; none is a keyword, since a keyword inside a step predicate stays the
# keyword ("name" there is the function's word, not a step).
CHILDREN = {
    "lib": ["book", "sec", "tag"],
    "book": ["title", "price", "author", "tag", "sec"],
    "author": ["who", "tag", "price"],
    "sec": ["tag", "price", "sec"],
}
ATTRIBUTES = {"lib": [], "book": ["id", "k"], "author": ["k"], "sec": ["id"]}
NUMERIC = {"price", "id"}
TEXTUAL = {"title", "who", "tag", "k"}
LEAVES = {"title", "price", "who", "tag"}

# An SQL table some cases hold beside the document. A FOR over it, or over an SQL subselect
# of it, takes one element per row, named after the table as it is stored (upper case), with
# a child per column that is not NULL: integers in decimal, doubles with six decimals.
SQL_TABLE = "sq"
SQL_COLUMNS = [("a", "INT"), ("b", "VARCHAR(10)"), ("c", "DOUBLE")]
SQL_WORDS = ["x", "y z", "Alpha", "a&b"]
CHILDREN_SQL = {"SQ": ["a", "b", "c"]}
NUMERIC |= {"a", "c"}
TEXTUAL |= {"b"}
LEAVES |= {"a", "b", "c"}
CHILDREN.update(CHILDREN_SQL)
# Names that only the wide documents hold, which take the name numbers past 10.
WIDE_EXTRA = ["note", "age", "cost", "mark", "head"]

# The paths the first FOR variable of a query, and the variable of an update, range over,
# with the share of the draws each takes.
QUERY_SOURCES = [(0.55, "/lib/book", "book"), (0.15, "//author", "author"), (0.1, "//sec", "sec"),
                 (0.08, "/lib/sec", "sec"), (0.06, "//price", "price"), (0.03, "/lib", "lib"),
                 (0.03, "/lib/*", "*")]
UPDATE_SOURCES = [(0.6, "/lib/book", "book"), (0.15, "//author", "author"), (0.15, "//sec", "sec"),
                  (0.1, "//price", "price")]

OPS = ["=", "<>", "<", "<=", ">", ">="]
XQ_OP = {"=": "=", "<>": "!=", "<": "<", "<=": "<=", ">": ">", ">=": ">="}


def xml_escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
            .replace("\n", "&#10;"))


def xq_string(text):
    """An XQuery string literal."""
    return "'" + text.replace("&", "&amp;").replace("'", "''") + "'"


def dialect_string(text):
    """A string literal of the dialect; no generated literal holds a quote."""
    return "'%s'" % text


class Element:
    def __init__(self, name, attributes=None, text=None, children=None, short=False):
        self.name = name
        self.attributes = attributes or []
        self.text = text
        self.children = children or []
        self.short = short  # an empty element written as one tag

    def xml(self):
        attrs = "".join(' %s="%s"' % (n, xml_escape(v)) for n, v in self.attributes)
        inner = (xml_escape(self.text) if self.text else "") + "".join(c.xml() for c in self.children)
        if not inner and self.short:
            return "<%s%s/>" % (self.name, attrs)
        return "<%s%s>%s</%s>" % (self.name, attrs, inner, self.name)

    def walk(self):
        yield self
        for c in self.children:
            yield from c.walk()


class Case:
    def __init__(self, ident):
        self.ident = ident
        self.store = "local"
        self.doc = ""
        self.from_file = False
        self.format = 2  # the XML format of the instance: 2 escapes texts in XML text
        self.sql = []    # SQL statements run before the case's statements
        self.statements = []  # Statement, or an Update and the Dump that reads its document
        self.tags = set()


class Statement:
    """A FLWOR statement in its parts, each written in the dialect and in XQuery: the FOR
    clauses, an optional LET and WHERE, the RETURN items (dialect, XQuery value, kind) and an
    optional ORDER BY (column, descending)."""

    kind = "rows"

    def __init__(self):
        self.fors = []
        self.let = None
        self.where = None
        self.items = []
        self.order = None
        self.order_path = None  # (dialect path, XQuery text value, descending)
        self.let_for = None     # a FOR after the LET, over its nodes
        self.distinct_var = None

    def dialect(self):
        q = " ".join(f[0] for f in self.fors)
        if self.let:
            q += " " + self.let[0]
        if self.let_for:
            q += " " + self.let_for[0]
        if self.where:
            q += " where " + self.where[0]
        q += " return " + ", ".join(i[0] for i in self.items)
        if self.order:
            q += " order by %d%s" % (self.order[0], " desc" if self.order[1] else "")
        if self.order_path:
            q += " order by %s%s" % (self.order_path[0], " desc" if self.order_path[2] else "")
        return q

    def reference(self):
        """The rows in tuple order, each an array of its items, each item an array of its kind
        and its value (an item of kind "dyn" computes its kind per row); then a line with the
        kind of each result column, taken in tuple order as the engine takes it, and the rows,
        sorted when the statement sorts them."""
        x = "let $all := (\n" + "\n".join(f[1] for f in self.fors)
        if self.let:
            x += "\n" + self.let[1]
        if self.let_for:
            x += "\n" + self.let_for[1]
        if self.where:
            x += "\nwhere " + self.where[1]
        x += "\n" + "\n".join(
            "let $i%d := %s" % (k + 1, i[1] if i[2] == "dyn" else "['%s', %s]" % (i[2], i[1]))
            for k, i in enumerate(self.items))
        variables = [re.match(r"for (\$\w+)", f[1]).group(1) for f in self.fors]
        if self.let_for:
            variables.append(re.match(r"for (\$\w+)", self.let_for[1]).group(1))
        x += "\nreturn array { %s, local:tuple((%s)) })" % (
            ", ".join("$i%d" % (k + 1) for k in range(len(self.items))), ", ".join(variables))
        n = len(self.items)
        # A column takes the kind of its first value, or of its first row's item when none has one.
        x += ("\nreturn if (empty($all)) then () else\nlet $kinds := for $c in 1 to %d return (let $known := "
              "$all[exists(.($c)(2))][1] return if (exists($known)) then $known($c)(1) else $all[1]($c)(1))" % n)
        x += "\nreturn ('kinds ' || string-join($kinds, ','),\nfor $r in $all"
        col = self.order_column()
        if col:
            desc = self.order[1] if self.order else self.order_path[2]
            # A text column sorts its missing values last in both directions.
            x += "\nstable order by local:key($r(%d)(1), $r(%d)(2)) %s" % (
                col, col, "descending empty least" if desc else "ascending empty greatest")
        x += "\nreturn string-join(for $c in 1 to %d return local:f($r($c)(1), $r($c)(2)), '|'))" % n
        return x

    def order_column(self):
        """The result column the rows are sorted by, so rows of one key compare in any order."""
        if self.order_path:
            keys = [k + 1 for k, i in enumerate(self.items) if i[0] == self.order_path[0]]
            return keys[0] if keys else None
        return self.order[0] if self.order else None

    def reductions(self):
        """Smaller statements of the same kind: one item, the WHERE, or the ORDER BY left out."""
        out = []
        if self.where:
            s = self.copy()
            s.where = None
            out.append(s)
        if self.order:
            s = self.copy()
            s.order = None
            out.append(s)
        if len(self.items) > 1:
            for k in range(len(self.items)):
                s = self.copy()
                del s.items[k]
                if s.order and s.order[0] == k + 1:
                    s.order = None
                elif s.order and s.order[0] > k + 1:
                    s.order = (s.order[0] - 1, s.order[1])
                out.append(s)
        if self.let and not self.let_for and not any("$l" in i[0] for i in self.items) and \
                not (self.where and "$l" in self.where[0]):
            s = self.copy()
            s.let = None
            out.append(s)
        return out

    def copy(self):
        s = Statement()
        s.fors, s.let, s.where, s.items = list(self.fors), self.let, self.where, list(self.items)
        s.order, s.order_path, s.let_for = self.order, self.order_path, self.let_for
        return s


class Update:
    """A node update: one FOR variable over the table, an optional WHERE, and the update clause,
    each written in the dialect and in XQuery Update (the clause as the modify expression over
    the copy $c). Its answer is only whether it runs; the document it leaves is read by the
    Dump that follows it."""

    kind = "update"

    def __init__(self, source, where, clause):
        self.source = source    # (dialect after the table, XQuery after the document)
        self.where = where      # (dialect, XQuery) or None
        self.clause = clause    # (dialect, XQuery)

    def dialect(self):
        q = "for $a in @T%s" % self.source[0]
        if self.where:
            q += " where " + self.where[0]
        return q + " " + self.clause[0]

    def modify(self):
        x = "for $a in $c%s" % self.source[1]
        if self.where:
            x += " where " + self.where[1]
        return x + " return (" + self.clause[1] + ")"

    def reference(self):
        return "'ok'"

    def order_column(self):
        return None

    def reductions(self):
        if not self.where:
            return []
        return [Update(self.source, None, self.clause)]


class Dump:
    """The document after the update before it: the XML text of its top element."""

    kind = "rows"

    def __init__(self, update):
        self.update = update

    def dialect(self):
        return "for $r in @T/lib return $r"

    def reference(self):
        return ("copy $c := $d modify (%s)\nreturn ('kinds 5', local:f('5', local:xt($c/lib)))" % self.update.modify())

    def order_column(self):
        return None

    def reductions(self):
        return []


class Generator:
    """Makes the cases of one run."""

    def __init__(self, seed, allowed=()):
        self.rng = random.Random(seed)
        self.allowed = set(allowed)
        self.let_last = None
        self.vars = []

    # --- documents -------------------------------------------------------------------

    def number_text(self):
        """A number's text; some carry a sign, blanks or letters after the digits, which the
        dialect reads up to the first byte that is no digit."""
        r = self.rng.random()
        if r < 0.12:
            return self.rng.choice(["1.5", "2.75", "0.5", "12.25", "-3.5"])
        if r < 0.17:
            return str(-self.rng.randint(1, 9))
        if r < 0.2:
            return self.rng.choice(["+4", " 7", "3 ", "12abc", "abc", "1e1"])
        return str(self.rng.randint(0, 20))

    def leaf(self, name):
        r = self.rng.random()
        if r < 0.08:
            return Element(name, short=self.rng.random() < 0.5)
        if name == "price":
            return Element(name, text=self.number_text())
        return Element(name, text=self.rng.choice(WORDS))

    def attributes(self, name):
        out = []
        for a in ATTRIBUTES.get(name, []):
            if self.rng.random() < (0.85 if a == "id" else 0.4):
                if a == "id":
                    out.append((a, str(self.rng.randint(1, 6)) if self.rng.random() > 0.05 else ""))
                else:
                    out.append((a, self.rng.choice(["a", "b", "c", "Alpha", "a&b", "<c>", " a"])))
        self.rng.shuffle(out)
        return out

    def element(self, name, depth):
        if name in LEAVES:
            return self.leaf(name)
        e = Element(name, self.attributes(name), short=self.rng.random() < 0.3)
        counts = {
            "lib": {"book": (0, 5), "sec": (0, 1), "tag": (0, 1)},
            "book": {"title": (0, 2), "price": (0, 3), "author": (0, 3), "tag": (0, 2), "sec": (0, 1)},
            "author": {"who": (0, 2), "tag": (0, 1), "price": (0, 1)},
            "sec": {"tag": (0, 2), "price": (0, 2), "sec": (0, 2 if depth < 3 else 0)},
        }[name]
        kids = []
        for child, (lo, hi) in counts.items():
            n = self.rng.randint(lo, hi)
            if child == "title" and self.rng.random() < 0.7:
                n = 1
            kids += [child] * n
        # Mostly in schema order, sometimes shuffled, so that "first" and document order differ.
        if self.rng.random() < 0.3:
            self.rng.shuffle(kids)
        e.children = [self.element(k, depth + 1) for k in kids]
        return e

    def document(self, wide):
        root = self.element("lib", 0)
        if wide:
            # Extra names, interned after the usual ones, give name numbers of two digits.
            for name in WIDE_EXTRA:
                root.children.append(Element(name, text=self.number_text()))
            for b in [c for c in root.children if c.name == "book"][:2]:
                b.children.append(Element(self.rng.choice(WIDE_EXTRA), text=self.number_text()))
        return root

    # --- paths -----------------------------------------------------------------------

    def allow(self, tag):
        """Whether a shape with this known-fault tag may be generated."""
        return tag in self.allowed

    def position_predicate(self):
        """A position predicate: (dialect, XQuery test of the node '.', tags)."""
        r = self.rng.random()
        n = self.rng.randint(1, 3)
        if r < 0.35:
            return "[%d]" % n, "local:pos(.) = %d" % n, set()
        if r < 0.5:
            op = self.rng.choice(OPS)
            return "[position() %s %d]" % (op, n), "local:pos(.) %s %d" % (XQ_OP[op], n), set()
        if r < 0.65:
            return "[position() = last()]", "local:pos(.) = local:last(.)", set()
        if r < 0.72:
            return "[last()]", "local:pos(.) = local:last(.)", set()
        if r < 0.85:
            m = n + self.rng.randint(1, 2)
            # The dialect's range and list predicates; XQuery tests the position against them.
            return "[%d TO %d]" % (n, m), "local:pos(.) = (%d to %d)" % (n, m), set()
        vals = sorted(self.rng.sample(range(1, 5), 2))
        return "[%d, %d]" % tuple(vals), "local:pos(.) = (%d, %d)" % tuple(vals), set()

    def value_predicate(self, context):
        """A predicate over the children or attributes of a node named context."""
        kids = [c for c in CHILDREN.get(context, []) if c in LEAVES]
        attrs = ATTRIBUTES.get(context, [])
        choices = []
        if context in LEAVES:
            choices.append("self")
        if kids:
            choices += ["child", "child", "exists", "not-exists"]
        if attrs:
            choices += ["attr", "attr-exists"]
        if not choices:
            return self.position_predicate()
        # No predicate holds another: the dialect refuses a group inside a group (216).
        kind = self.rng.choice(choices)
        if kind == "self":
            cond = self.comparison_on(".", ".", context, in_predicate=True)
            return "[%s]" % cond[0], cond[1], cond[2]
        if kind in ("child", "exists", "not-exists"):
            child = self.rng.choice(kids)
            if kind == "exists":
                return "[%s]" % child, "exists(%s)" % child, set()
            if kind == "not-exists":
                return "[not(%s)]" % child, "empty(%s)" % child, set()

            cond = self.comparison_on(child, child, child, in_predicate=True)
            if self.rng.random() < 0.15:
                return "[not(%s)]" % cond[0], "not(%s)" % cond[1], cond[2]
            return "[%s]" % cond[0], cond[1], cond[2]
        attr = self.rng.choice(attrs)
        if kind == "attr-exists":
            return "[@%s]" % attr, "exists(@%s)" % attr, set()
        cond = self.comparison_on("@" + attr, "@" + attr, attr, in_predicate=True)
        return "[%s]" % cond[0], cond[1], cond[2]

    def constant_predicate(self):
        """A comparison of two numbers: it holds for every node or for none."""
        a, b = self.rng.randint(0, 2), self.rng.randint(0, 2)
        op = self.rng.choice(OPS)
        return "%d %s %d" % (a, op, b), "%d %s %d" % (a, XQ_OP[op], b)

    def predicate(self, context):
        r = self.rng.random()
        if r < 0.06:
            # Constants alone, or beside a term that reads the node.
            cq, cx = self.constant_predicate()
            if r < 0.03:
                return "[%s]" % cq, cx, set()
            other = self.value_predicate(context)
            if other[0][1].isdigit() or "last()" in other[0]:
                return "[%s]" % cq, cx, set()
            return "[%s and %s]" % (cq, other[0][1:-1]), "(%s) and (%s)" % (cx, other[1]), other[2]
        if r < 0.45:
            return self.position_predicate()
        first = self.value_predicate(context)
        if self.rng.random() < 0.15:
            second = self.value_predicate(context)
            if first[0][1].isdigit() or second[0][1].isdigit() or "last()" in first[0] + second[0]:
                # Numbers, lists and ranges stand alone in a predicate; they join no "and".
                return first
            return ("[%s and %s]" % (first[0][1:-1], second[0][1:-1]),
                    "(%s) and (%s)" % (first[1], second[1]), first[2] | second[2])
        return first

    def relative_path(self, context, want=None, allow_attr=True, depth=2):
        """A path below a node named context: (dialect steps, XQuery steps, last name, tags).
        want picks the kind of the last step: 'leaf', 'numeric', 'textual', 'element' or None."""
        steps_q, steps_x, tags = "", "", set()
        name = context
        for i in range(depth):
            kids = CHILDREN.get(name, [])
            last = i == depth - 1 or not any(k in CHILDREN for k in kids)
            options = list(kids)
            if allow_attr and ATTRIBUTES.get(name) and last:
                options += ["@" + a for a in ATTRIBUTES[name]]
            if want in ("numeric", "textual", "leaf") and last:
                kinds = NUMERIC if want == "numeric" else TEXTUAL if want == "textual" else LEAVES | {"id", "k"}
                options = [o for o in options if o.lstrip("@") in kinds] or options
            if want == "element" and last:
                options = [o for o in options if not o.startswith("@")] or options
            if not last:
                options = [o for o in options if o in CHILDREN] or options
            if not options:
                break
            step = self.rng.choice(options)
            if last and want in (None, "element") and kids:
                r = self.rng.random()
                if r < 0.07:
                    step = "*"
                elif r < 0.1 and allow_attr and ATTRIBUTES.get(name) and want is None:
                    step = "@*"
                elif r < 0.15 and len(kids) > 1:
                    step = "(%s|%s)" % tuple(self.rng.sample(kids, 2))
                elif r < 0.18:
                    step = "none"
            descend = (not step.startswith("@") and self.rng.random() < 0.12)
            sep = "//" if descend else "/"
            steps_q += sep + step
            steps_x += sep + step
            name = step.lstrip("@")
            if step.startswith("(") or step.endswith("*"):
                # A wildcard or alternatives end the path; no predicate reads below them.
                name = "*"
                break
            if not step.startswith("@") and self.rng.random() < 0.18:
                q, x, t = self.step_predicate(name)
                steps_q, steps_x, tags = steps_q + q, steps_x + x, tags | t
            if last or step.startswith("@") or (i >= 0 and self.rng.random() < 0.5):
                break
        return steps_q, steps_x, name, tags

    # --- conditions ------------------------------------------------------------------

    def literal_for(self, name, op):
        """A literal to compare a node named name with: (dialect, XQuery, kind)."""
        if name in NUMERIC:
            r = self.rng.random()
            if r < 0.15:
                v = self.rng.choice(["2.5", "1.5", "10.25"])
                return v, v, "real"
            v = str(self.rng.randint(-1, 15))
            return v, v, "int"
        w = self.rng.choice(LITERAL_WORDS)
        return dialect_string(w), xq_string(w), "text"

    def comparison_on(self, path_q, path_x, name, in_predicate=False, var_q=None, var_x=None):
        """A comparison of the nodes at a path with a literal: (dialect, XQuery, tags).
        Existential: it holds when one node with a value satisfies it."""
        op = self.rng.choice(OPS)
        lit_q, lit_x, kind = self.literal_for(name, op)
        # The literal's kind decides how the dialect reads the node: as an integer (leading
        # digits), a double, or text.
        conv = {"int": "local:int", "real": "local:dbl", "text": ""}[kind]
        fn_q = ""
        # The context node "." takes no further steps and no final function.
        r = self.rng.random() if path_q != "." else 1.0
        if kind == "int" and r < 0.3:
            fn_q = "/number()"
        elif kind == "text" and r < 0.3:
            fn_q = "/text()"
        elif kind == "real" and r < 0.3:
            fn_q = "/real()"
        value = "%s(local:val($n))" % conv if conv else "local:val($n)"
        flipped = self.rng.random() < 0.2
        if flipped:
            q = "%s %s %s%s" % (lit_q, op, path_q, fn_q)
            test = "%s %s $v" % (lit_x, XQ_OP[op])
        else:
            q = "%s%s %s %s" % (path_q, fn_q, op, lit_q)
            test = "$v %s %s" % (XQ_OP[op], lit_x)
        x = "(some $n in %s satisfies (let $v := %s return exists($v) and %s))" % (path_x, value, test)
        return q, x, set()

    # --- statements ------------------------------------------------------------------

    def new_case(self, ident):
        c = Case(ident)
        c.store = "shared" if self.rng.random() < 0.3 else "local"
        c.format = 0 if self.rng.random() < 0.1 else 2
        self.root = self.document(self.rng.random() < 0.3)
        c.root = self.root
        c.doc = self.root.xml()
        names = [e.name for e in self.root.walk()]
        self.doc_names = set(names)
        self.sql_rows = None
        return c

    def sql_table(self, case):
        """Gives the case the SQL table, with a few rows, some values NULL."""
        if self.sql_rows is not None:
            return
        rows = []
        for _ in range(self.rng.randint(0, 4)):
            rows.append((self.rng.randint(1, 6) if self.rng.random() > 0.1 else None,
                         self.rng.choice(SQL_WORDS) if self.rng.random() > 0.2 else None,
                         self.rng.choice([1.5, 2.0, -0.25, 7.0]) if self.rng.random() > 0.3 else None))
        self.sql_rows = rows
        case.sql.append("CREATE TABLE %s (%s)" % (SQL_TABLE, ", ".join("%s %s" % c for c in SQL_COLUMNS)))
        for r in rows:
            values = ", ".join("NULL" if v is None else "'%s'" % v if isinstance(v, str) else str(v) for v in r)
            case.sql.append("INSERT INTO %s (a, b, c) VALUES (%s)" % (SQL_TABLE, values))

    def sql_nodes(self, rows, columns):
        """The XQuery nodes the dialect makes of SQL rows: one element per row."""
        text = ""
        for r in rows:
            text += "<SQ>"
            for name, v in zip(("a", "b", "c"), r):
                if name in columns and v is not None:
                    v = "%f" % v if isinstance(v, float) else str(v)
                    text += "<%s>%s</%s>" % (name, xml_escape(v), name)
            text += "</SQ>"
        return "parse-xml-fragment(%s)/*" % xq_string(text)

    def source(self):
        """The path of the first FOR variable: (dialect after the table, XQuery after $d, name)."""
        tags = set()
        base_q, name = self.pick(QUERY_SOURCES)
        base_x = base_q
        if self.rng.random() < 0.2 and name != "*":
            q, x, tags = self.step_predicate(name)
            base_q, base_x = base_q + q, base_x + x
        return base_q, base_x, name, tags

    def pick(self, table):
        """One (path, name) of a table of them, each with the share of draws it takes."""
        r = self.rng.random()
        for share, path, name in table:
            if r < share:
                return path, name
            r -= share
        return table[-1][1], table[-1][2]

    def step_predicate(self, name):
        """A predicate on a step named name: (dialect, XQuery, tags)."""
        p = self.predicate(name)
        return p[0], "[" + p[1] + "]", p[2]

    def item(self, var, name, tags):
        """A RETURN item over the variable var bound to nodes named name:
        (dialect, XQuery expression of one field, kind)."""
        r = self.rng.random()
        vq, vx = "$" + var, "$" + var
        if r < 0.3:
            pq, px, last, t = self.relative_path(name, want="leaf")
            tags |= t
            return "%s%s/text()" % (vq, pq), "local:sv(%s%s)" % (vx, px), "5"
        if r < 0.45:
            pq, px, last, t = self.relative_path(name)
            tags |= t
            if self.rng.random() < 0.2:
                pq, px = "", ""
            return "%s%s" % (vq, pq), "local:xt(%s%s)" % (vx, px), "5"
        if r < 0.55:
            pq, px, last, t = self.relative_path(name)
            tags |= t
            return ("%s%s/name()" % (vq, pq),
                    "(for $n in local:stored(%s%s)[1] return name($n))" % (vx, px), "5")
        if r < 0.62:
            pq, px, last, t = self.relative_path(name, allow_attr=False)
            tags |= t
            # position() of a path is the first node's place among its same-named siblings.
            return ("%s%s/position()" % (vq, pq),
                    "(for $n in (%s%s)[1] return local:pos($n))" % (vx, px), "3")
        if r < 0.75:
            pq, px, last, t = self.relative_path(name)
            tags |= t
            if self.rng.random() < 0.3 and last in LEAVES | {"id", "k"}:
                # A count over text() counts the nodes that have a value.
                return ("{count(%s%s/text())}" % (vq, pq),
                        "count((%s%s)[exists(local:val(.))])" % (vx, px), "3")
            return "{count(%s%s)}" % (vq, pq), "count(%s%s)" % (vx, px), "3"
        if r < 0.85:
            pq, px, last, t = self.relative_path(name, want="numeric")
            tags |= t
            agg = self.rng.choice(["sum", "avg", "min", "max"])
            fn = self.rng.choice(["", "/real()", "/number()"])
            if fn == "/number()":
                # As in WHERE: the sum and the average of number() are integers.
                return ("{%s(%s%s%s)}" % (agg, vq, pq, fn), self.integer_path_aggregate(agg, "%s%s" % (vx, px)),
                        "3" if agg in ("sum", "avg") else "4")
            return ("{%s(%s%s%s)}" % (agg, vq, pq, fn),
                    "%s" % self.double_aggregate(agg, "%s%s" % (vx, px)), "4")
        if r < 0.92:
            pq, px, last, t = self.relative_path(name, want="numeric")
            tags |= t
            fn = self.rng.choice(["number", "real"])
            return ("%s%s/%s()" % (vq, pq, fn),
                    "(for $n in (%s%s)[1] return local:dbl(local:val($n)))" % (vx, px), "4")
        if r < 0.96 and name in CHILDREN:
            if name == "book" and self.sql_rows is not None and self.rng.random() < 0.5:
                return self.sql_subselect_item(var)
            return self.subselect_item(var, name, tags)
        if len(self.vars) > 1 and name in CHILDREN and self.rng.random() < 0.5:
            # A step predicate that reads another variable: the nodes whose value equals a
            # value of the other variable's path, as texts.
            other, oname = [v for v in self.vars if v[0] != var][0]
            kids = [k for k in CHILDREN[name] if k in LEAVES]
            okids = [k for k in CHILDREN.get(oname, []) if k in LEAVES] or ["title"]
            child, ochild = self.rng.choice(kids), self.rng.choice(okids)
            return ("$%s/%s[. = $%s/%s]/text()" % (var, child, other, ochild),
                    "local:sv($%s/%s[some $q in $%s/%s satisfies (exists(local:val(.)) and "
                    "local:val(.) = local:val($q))])" % (var, child, other, ochild), "5")
        # An element constructor: the literal text and the items' texts joined.
        pq, px, last, t = self.relative_path(name, want="leaf")
        pq2, px2, last2, t2 = self.relative_path(name)
        tags |= t | t2
        return ("<r>{%s%s/text()}-{%s%s}</r>" % (vq, pq, vq, pq2),
                "'<r>' || local:sv(%s%s) || '-' || local:xt(%s%s) || '</r>'" % (vx, px, vx, px2),
                "5")

    def subselect_item(self, var, name, tags):
        """A FLWOR subselect as a RETURN item. Its text values are joined without a separator;
        one whose values are all missing is a missing text, one without rows a missing integer
        (a subselect without rows has no column to take a kind from)."""
        vq = "$" + var
        if self.rng.random() < 0.6:
            pq, px, last, t = self.relative_path(name, want="element", allow_attr=False)
            tags |= t
            src_q, src_x, inner = "%s%s" % (vq, pq), "%s%s" % (vq, px), last
        else:
            # Correlated through its WHERE: the enclosing variable's path against its own.
            src_q, src_x, inner = "@T/lib/book", "$d/lib/book", "book"
        if inner not in CHILDREN and inner not in LEAVES:
            src_q, src_x, inner = vq, vq, name
        rq, rx, rlast, t = self.relative_path(inner, want="leaf")
        tags |= t
        q = "for $e in %s" % src_q
        x = "for $e in %s" % src_x
        if src_q.startswith("@T") and name in ATTRIBUTES and ATTRIBUTES[name]:
            a = self.rng.choice(ATTRIBUTES[name])
            op = self.rng.choice(["=", "<>"])
            q += " where $e/@id %s $%s/@%s" % (op, var, a)
            x += (" where (some $p in $e/@id, $q in $%s/@%s satisfies (let $x := local:val($p), $y := local:val($q) "
                  "return exists($x) and exists($y) and $x %s $y))" % (var, a, XQ_OP[op]))
        if name in CHILDREN and self.rng.random() < 0.3:
            # The enclosing variable's path, with a step predicate, read inside the subselect.
            kids = [k for k in CHILDREN[name] if k in LEAVES]
            child = self.rng.choice(kids)
            cq, cx, t = self.comparison_on(".", ".", child, in_predicate=True)
            q += " return $%s/%s[%s]/text()" % (var, child, cq)
            x += " return [local:sv($%s/%s[%s])]" % (var, child, cx)
        else:
            q += " return $e%s/text()" % rq
            x += " return [local:sv($e%s)]" % rx
        return ("{(%s)}" % q,
                "(let $v := (%s) return if (empty($v)) then ['3', ()] "
                "else ['5', if (empty($v ! .(1))) then () else string-join($v ! .(1))])" % x,
                "dyn")

    def sql_subselect_item(self, var):
        """An SQL subselect of the RETURN that reads the book's id: its texts joined, a missing
        text when it has no rows or only NULLs (its column is text even without rows). A book
        without an id compares its missing value with the column, which holds for no row, not
        even for one whose column is NULL."""
        nodes = self.sql_nodes(self.sql_rows, "abc")
        return ("{(select b from %s where a = $%s/@id/number())}" % (SQL_TABLE, var),
                "(let $id := (for $n in ($%s/@id)[1] return local:dbl(local:val($n))) "
                "let $rows := (if (empty($id)) then () else %s[exists(a) and xs:double(a) = $id]) "
                "return ['5', if (empty($rows/b)) then () else string-join($rows/b)])" % (var, nodes), "dyn")

    def double_aggregate(self, agg, nodes):
        """A path aggregate of double kind over the nodes' values read as doubles. With no node
        sum and avg are 0, max and min their start values."""
        vals = "(%s) ! local:val(.) ! local:dbl(.)" % nodes
        if agg == "sum":
            return "sum((%s), 0e0)" % vals
        if agg == "avg":
            return "(let $s := (%s) return if (empty($s)) then 0e0 else sum($s) div count($s))" % vals
        if agg == "max":
            return "(let $s := (%s) return max(($s, -1e257)))" % vals
        return "(let $s := (%s) return min(($s, 1e257)))" % vals

    def condition(self, vars_, depth=0):
        """A WHERE condition over the variables (list of (var, name))."""
        r = self.rng.random()
        if depth < 2 and r < 0.2:
            a = self.condition(vars_, depth + 1)
            b = self.condition(vars_, depth + 1)
            op = self.rng.choice(["and", "or"])
            return "(%s %s %s)" % (a[0], op, b[0]), "(%s %s %s)" % (a[1], op, b[1]), a[2] | b[2]
        if depth < 2 and r < 0.27:
            a = self.condition(vars_, depth + 1)
            return "not(%s)" % a[0], "not(%s)" % a[1], a[2]
        var, name = self.rng.choice(vars_)
        if len(vars_) > 1 and r < 0.37:
            return self.path_join(vars_)
        if r < 0.45:
            return self.aggregate_condition(var, name)
        pq, px, last, tags = self.relative_path(name, want="leaf")
        if last not in NUMERIC | TEXTUAL:
            pq, px, last = "", "", name
        q, x, t = self.comparison_on("$%s%s" % (var, pq), "$%s%s" % (var, px), last)
        return q, x, tags | t

    def path_join(self, vars_):
        """Two variables' paths compared: true when some pair of nodes with values satisfies it."""
        (v1, n1), (v2, n2) = self.rng.sample(vars_, 2)
        want = self.rng.choice(["numeric", "textual"])
        p1 = self.relative_path(n1, want=want)
        p2 = self.relative_path(n2, want=want)
        if p1[2] not in (NUMERIC if want == "numeric" else TEXTUAL):
            return self.condition([(v1, n1)], 2)
        if p2[2] not in (NUMERIC if want == "numeric" else TEXTUAL):
            return self.condition([(v2, n2)], 2)
        op = self.rng.choice(OPS)
        fn = "/number()" if want == "numeric" and self.rng.random() < 0.6 else ""
        conv = "local:int" if fn else ""
        a = "%s(local:val($p))" % conv if conv else "local:val($p)"
        b = "%s(local:val($q))" % conv if conv else "local:val($q)"
        q = "$%s%s%s %s $%s%s%s" % (v1, p1[0], fn, op, v2, p2[0], fn)
        x = ("(some $p in $%s%s, $q in $%s%s satisfies (let $a := %s, $b := %s return "
             "exists($a) and exists($b) and $a %s $b))" % (v1, p1[1], v2, p2[1], a, b, XQ_OP[op]))
        return q, x, p1[3] | p2[3]

    def aggregate_condition(self, var, name):
        tags = set()
        r = self.rng.random()
        if r < 0.3:
            pq, px, last, t = self.relative_path(name)
            tags |= t
            op = self.rng.choice(OPS)
            n = self.rng.randint(0, 3)
            return ("count($%s%s) %s %d" % (var, pq, op, n),
                    "local:count($%s%s) %s %d" % (var, px, XQ_OP[op], n), tags)
        pq, px, last, t = self.relative_path(name, want="numeric")
        tags |= t
        if last not in NUMERIC:
            return self.condition([(var, name)], 2)
        agg = self.rng.choice(["sum", "avg", "min", "max"])
        fn = self.rng.choice(["/number()", "/real()", ""])
        op = self.rng.choice(OPS)
        n = str(self.rng.randint(0, 20))
        nodes = "$%s%s" % (var, px)
        if fn == "/real()":
            value = self.double_aggregate(agg, nodes)
            if self.rng.random() < 0.5:
                n += ".5"
        else:
            value = self.integer_path_aggregate(agg, nodes)
        return ("%s($%s%s%s) %s %s" % (agg, var, pq, fn, op, n), "(%s) %s %s" % (value, XQ_OP[op], n), tags)

    def integer_path_aggregate(self, agg, nodes):
        """A path aggregate of integer kind: the values are read as doubles, the sum is cut to
        an integer, the average is the cut sum divided by the count; max and min stay doubles
        of the values read as doubles."""
        vals = "(%s) ! local:val(.) ! local:dbl(.)" % nodes
        if agg == "sum":
            return "local:trunc(sum((%s), 0e0))" % vals
        if agg == "avg":
            return ("(let $s := (%s) return if (empty($s)) then 0 else "
                    "local:trunc(local:trunc(sum($s)) div count($s)))" % vals)
        return self.double_aggregate(agg, nodes)

    def let_clause(self, var, name, tags):
        """A LET over the variable: (dialect clause, XQuery clause, kind of $l, XQuery of its field).
        Some take distinct() around their path: its nodes, one per text (and one of those
        without text), in their order."""
        self.let_last = None
        distinct = self.rng.random() < 0.2

        def source(path_q, path_x, function=""):
            if distinct:
                return "distinct($%s%s%s)" % (var, path_q, function), "local:distinct($%s%s)" % (var, path_x)
            return "$%s%s%s" % (var, path_q, function), "($%s%s)" % (var, path_x)

        r = self.rng.random()
        if r < 0.35:
            pq, px, last, t = self.relative_path(name)
            tags |= t
            if last in LEAVES | {"id", "k"} and self.rng.random() < 0.3:
                q, x = source(pq, px, "/text()")
                return ("let $l := count(%s)" % q, "let $l := count(%s[exists(local:val(.))])" % x, "3", "$l")
            q, x = source(pq, px)
            return "let $l := count(%s)" % q, "let $l := count(%s)" % x, "3", "$l"
        if r < 0.75:
            pq, px, last, t = self.relative_path(name, want="numeric")
            tags |= t
            agg = self.rng.choice(["sum", "avg", "min", "max"])
            fn = self.rng.choice(["/number()", "/real()", ""])
            q, nodes = source(pq, px, fn)
            if fn == "/number()":
                # A LET of number() adds the integers read from the values; its average is
                # the integer sum divided by the count; max and min of none are the 64-bit
                # extremes.
                vals = "%s ! local:val(.) ! local:int(.)" % nodes
                expr = {
                    "sum": "sum((%s), 0)" % vals,
                    "avg": "(let $s := (%s) return if (empty($s)) then 0 else "
                           "(let $t := sum($s) return if ($t < 0) then -((-$t) idiv count($s)) "
                           "else $t idiv count($s)))" % vals,
                    "max": "(let $s := (%s) return if (empty($s)) then xs:integer('-9223372036854775808') else max($s))" % vals,
                    "min": "(let $s := (%s) return if (empty($s)) then 9223372036854775807 else min($s))" % vals,
                }[agg]
                kind = "3"
            else:
                expr = self.double_aggregate(agg, nodes)
                kind = "4"
            return "let $l := %s(%s)" % (agg, q), "let $l := %s" % expr, kind, "$l"
        pq, px, last, t = self.relative_path(name)
        tags |= t
        self.let_last = last
        q, x = source(pq, px)
        # A LET node sequence returns as the XML text of its nodes, the empty text for none.
        return "let $l := %s" % q, "let $l := %s" % x, "5", "local:slot($l)"

    def first_for(self, case):
        """The first FOR clause: over the case's table, its document file or a subselect."""
        tags = case.tags
        r = self.rng.random()
        if r < 0.1:
            # A FLWOR subselect: its rows' XML text is loaded as the nodes the variable takes,
            # so the reference parses the same text (escaped, or it would not parse).
            case.format = 2
            src_q, src_x, name, t = self.source()
            tags |= t
            if name not in CHILDREN:
                src_q, src_x, name = "/lib/book", "/lib/book", "book"
            kids = [k for k in CHILDREN[name]]
            child = self.rng.choice(kids)
            inner_q = "for $b in @T%s" % src_q.replace("$a", "$b")
            inner_x = "for $b in $d%s" % src_x
            if self.rng.random() < 0.5:
                cq, cx, t = self.condition([("b", name)], 1)
                tags |= t
                inner_q += " where " + cq
                inner_x += " where " + cx
            return ("for $a in (%s return $b/%s)" % (inner_q, child),
                    "for $a in parse-xml-fragment(string-join(%s return local:xt($b/%s)))/*" % (inner_x, child),
                    child)
        if r < 0.18:
            self.sql_table(case)
            if self.rng.random() < 0.5:
                return "for $a in %s" % SQL_TABLE, "for $a in %s" % self.sql_nodes(self.sql_rows, "abc"), "SQ"
            # An SQL subselect: its rows, with the columns it selects.
            columns = self.rng.choice(["a, b", "b, c", "*", "a"])
            cols = "abc" if columns == "*" else columns.replace(", ", "")
            q = "select %s from %s" % (columns, SQL_TABLE)
            rows = self.sql_rows
            if self.rng.random() < 0.5:
                n = self.rng.randint(1, 5)
                q += " where a > %d" % n
                rows = [r for r in rows if r[0] is not None and r[0] > n]
            return "for $a in (%s)" % q, "for $a in %s" % self.sql_nodes(rows, cols), "SQ"
        src_q, src_x, name, t = self.source()
        tags |= t
        if r < 0.25:
            case.from_file = True
            return "for $a in document('@F')%s" % src_q, "for $a in $d%s" % src_x, name
        if r < 0.35:
            # The table loaded from the document's file.
            case.from_file = True
        return "for $a in @T%s" % src_q, "for $a in $d%s" % src_x, name

    def query(self, case):
        tags = case.tags
        st = Statement()
        first_q, first_x, name = self.first_for(case)
        st.fors.append((first_q, first_x))
        vars_ = [("a", name)]
        self.vars = vars_
        r = self.rng.random()
        if r < 0.3 and name in CHILDREN:
            # A second variable below the first.
            pq, px, last, t = self.relative_path(name, want="element", allow_attr=False)
            if last in CHILDREN or last in LEAVES:
                tags |= t
                if self.rng.random() < 0.15:
                    # distinct() keeps one node per text, in their order. The variable's own
                    # WHERE terms would thin its nodes before distinct() does, so no WHERE
                    # reads it.
                    st.fors.append(("for $c in distinct($a%s)" % pq, "for $c in local:distinct($a%s)" % px))
                    st.distinct_var = "c"
                else:
                    st.fors.append(("for $c in $a%s" % pq, "for $c in $a%s" % px))
                vars_.append(("c", last))
        elif r < 0.47 and name != "SQ":
            # The SQL table beside the document, joined through a WHERE that compares them.
            self.sql_table(case)
            st.fors.append((", $c in %s" % SQL_TABLE, "for $c in %s" % self.sql_nodes(self.sql_rows, "abc")))
            vars_.append(("c", "SQ"))
        elif r < 0.55:
            src2 = self.source()
            tags |= src2[3]
            sep = ", $c in " if self.rng.random() < 0.5 else "for $c in "
            pred_q = pred_x = ""
            if name in ATTRIBUTES and src2[2] in ATTRIBUTES and "[" not in src2[0] and self.rng.random() < 0.4:
                # A binding predicate that reads the variable bound before: its attribute
                # against the candidate's, as texts.
                a1 = self.rng.choice(ATTRIBUTES[name] or ["id"])
                a2 = self.rng.choice(ATTRIBUTES[src2[2]] or ["id"])
                op = self.rng.choice(OPS)
                pred_q = "[@%s %s $a/@%s" % (a2, op, a1)
                pred_x = ("[some $p in @%s, $q in $a/@%s satisfies (let $x := local:val($p), $y := local:val($q) "
                          "return exists($x) and exists($y) and $x %s $y)" % (a2, a1, XQ_OP[op]))
                if self.rng.random() < 0.5:
                    n = self.rng.randint(1, 4)
                    pred_q += " and @id > %d" % n
                    pred_x += " and (some $p in @id satisfies (let $x := local:int(local:val($p)) return exists($x) and $x > %d))" % n
                pred_q += "]"
                pred_x += "]"
            st.fors.append((sep + "@T" + src2[0] + pred_q, "for $c in $d" + src2[1] + pred_x))
            vars_.append(("c", src2[2]))
        let_kind = let_field = None
        if self.rng.random() < 0.3:
            var, vname = self.rng.choice(vars_)
            let_q, let_x, let_kind, let_field = self.let_clause(var, vname, tags)
            st.let = (let_q, let_x)
            if let_kind == "5" and len(vars_) == 1 and (self.let_last in CHILDREN or self.let_last in LEAVES) and self.rng.random() < 0.4:
                # A FOR over the LET's node sequence takes its nodes one by one.
                st.let_for = ("for $c in $l", "for $c in $l")
                vars_.append(("c", self.let_last))
        if self.rng.random() < 0.6:
            where_q, where_x, t = self.condition([v for v in vars_ if v[0] != st.distinct_var])
            tags |= t
            if st.let and let_kind in ("3", "4") and self.rng.random() < 0.3:
                op = self.rng.choice(OPS)
                n = self.rng.randint(0, 8)
                where_q = "(%s and $l %s %d)" % (where_q, op, n)
                where_x = "(%s and $l %s %d)" % (where_x, XQ_OP[op], n)
            elif st.let and let_kind == "5" and self.let_last in NUMERIC | TEXTUAL and self.rng.random() < 0.4:
                # A LET node sequence compared with a value holds when one of its nodes does.
                q, x, t = self.comparison_on("$l", "$l", self.let_last)
                where_q = "(%s and %s)" % (where_q, q)
                where_x = "(%s and %s)" % (where_x, x)
            st.where = (where_q, where_x)
        for _ in range(self.rng.randint(1, 3)):
            var, vname = self.rng.choice(vars_)
            st.items.append(self.item(var, vname, tags))
        if st.let and self.rng.random() < 0.7:
            st.items.insert(self.rng.randint(0, len(st.items)), ("$l", let_field, let_kind))
        sortable = [k + 1 for k, i in enumerate(st.items) if i[2] != "dyn"]
        if self.rng.random() < 0.1 and vars_[0][1] in CHILDREN:
            # Ordered by a path: its string value, as a text column would sort it.
            pq, px, last, t = self.relative_path(vars_[0][1], want="leaf")
            tags |= t
            st.order_path = ("$a%s/text()" % pq, "local:sv($a%s)" % px, self.rng.random() < 0.4)
            # The key is returned too, so that rows of equal keys can be told apart.
            st.items.append((st.order_path[0], st.order_path[1], "5"))
        elif sortable and self.rng.random() < 0.2:
            st.order = (self.rng.choice(sortable), self.rng.random() < 0.4)
        case.statements.append(st)

    def update(self, case):
        """A node update and the statement that reads the document it leaves."""
        tags = case.tags
        src_q, name = self.pick(UPDATE_SOURCES)
        src_x = src_q
        if self.rng.random() < 0.2:
            p = self.predicate(name)
            src_q += p[0]
            src_x += "[" + p[1] + "]"
            tags |= p[2]
        where = None
        if self.rng.random() < 0.5:
            wq, wx, t = self.condition([("a", name)])
            tags |= t
            where = (wq, wx)
        clause = self.subselect_update(case, name) if self.rng.random() < 0.15 else None
        clause = clause or self.update_clause(name, tags)
        u = Update((src_q, src_x), where, clause)
        case.statements += [u, Dump(u)]

    def subselect_update(self, case, name):
        """An update whose new nodes come from a subselect, run for every tuple: the rows of an
        SQL subselect as elements, or the XML text of a FLWOR subselect's nodes. The FLWOR
        subselect reads titles of books, which the update does not change, so every tuple's
        run gives the nodes the reference reads before the update."""
        if name == "book" and self.rng.random() < 0.3:
            case.format = 2
            sub = "for $x in @T/lib/book/title return $x"
            nodes = "parse-xml-fragment(string-join(for $x in $d/lib/book/title return local:xt($x)))/*"
            return ("insert (%s) into $a/sec" % sub,
                    "for $t in $a/sec return insert node %s as last into $t" % nodes)
        self.sql_table(case)
        columns = self.rng.choice(["a, b", "*", "b"])
        q = "select %s from %s" % (columns, SQL_TABLE)
        nodes = self.sql_nodes(self.sql_rows, "abc" if columns == "*" else columns.replace(", ", ""))
        t = self.update_target(name) or ("$a", "$a", name)
        if self.rng.random() < 0.7 or not self.sql_rows:
            where = self.rng.choice(["into", "before", "after"])
            xwhere = {"into": "as last into", "before": "before", "after": "after"}[where]
            return ("insert (%s) %s %s" % (q, where, t[0]),
                    "for $t in %s return insert node %s %s $t" % (t[1], nodes, xwhere))
        return ("replace %s with (%s)" % (t[0], q),
                "for $t in %s return replace node $t with %s" % (t[1], nodes))

    def update_target(self, name, element=True, leaf=False):
        """The nodes an update changes: the variable's node or its children of one name, maybe
        with a predicate. (dialect, XQuery, last name)"""
        kids = CHILDREN.get(name, [])
        if leaf:
            kids = [k for k in kids if k in LEAVES]
        elif not element:
            kids = ["@" + a for a in ATTRIBUTES.get(name, [])]
        if not kids or (element and not leaf and self.rng.random() < 0.35):
            if leaf and name not in LEAVES:
                return None
            if not element:
                return None
            return "$a", "$a", name
        k = self.rng.choice(kids)
        q, x = "$a/" + k, "$a/" + k
        if not k.startswith("@") and self.rng.random() < 0.25:
            p = self.position_predicate() if self.rng.random() < 0.5 else self.value_predicate(k)
            if "last()" not in p[0] or not p[0].startswith("[last"):
                q += p[0]
                x += "[" + p[1] + "]"
        return q, x, k.lstrip("@")

    def update_clause(self, name, tags):
        r = self.rng.random()
        fragments = ["<note>5</note>", '<cost k="a" id="7">3</cost>', "<tag>new</tag>",
                     "<note><tag>x</tag><price>4</price></note>"]
        if r < 0.05 and len(CHILDREN.get(name, [])) > 1:
            a, b = self.rng.sample(CHILDREN[name], 2)
            return "delete $a/%s, $a/%s" % (a, b), "delete node ($a/%s, $a/%s)" % (a, b)
        if r < 0.2:
            t = self.update_target(name)
            if t is None:
                t = ("$a", "$a", name)
            if self.rng.random() < 0.15 and name in ATTRIBUTES and ATTRIBUTES[name]:
                t = self.update_target(name, element=False) or t
            return "delete %s" % t[0], "delete node %s" % t[1]
        if r < 0.4:
            t = self.update_target(name) or ("$a", "$a", name)
            text = self.rng.choice(fragments)
            where = self.rng.choice(["into", "before", "after"])
            # INTO adds the nodes as the target's last children.
            xwhere = {"into": "as last into", "before": "before", "after": "after"}[where]
            return ("insert '%s' %s %s" % (text, where, t[0]),
                    "for $t in %s return insert node parse-xml-fragment(%s)/* %s $t" % (t[1], xq_string(text), xwhere))
        if r < 0.5:
            t = self.update_target(name) or ("$a", "$a", name)
            value = self.rng.choice(["'v'", "7", "'a b'"])
            xv = value if value.startswith("'") else "'%s'" % value
            return ("insert attribute('z', %s) into %s" % (value, t[0]),
                    "for $t in %s return insert node attribute z {%s} into $t" % (t[1], xv))
        if r < 0.65:
            element = self.rng.random() < 0.8 or not ATTRIBUTES.get(name)
            t = self.update_target(name, element=element) or ("$a", "$a", name)
            new = self.rng.choice(NEW_NAMES)
            return ("rename %s to '%s'" % (t[0], new),
                    "for $t in %s return rename node $t as '%s'" % (t[1], new))
        if r < 0.8:
            if self.rng.random() < 0.2 and ATTRIBUTES.get(name):
                t = self.update_target(name, element=False)
                if t:
                    # A replacement keeps the attribute's place (y, so that the place is not
                    # that of an inserted z).
                    new = self.rng.choice([t[2], "y"])
                    return ("replace %s with attribute('%s', '9')" % (t[0], new),
                            "for $t in %s return replace node $t with attribute %s {'9'}" % (t[1], new))
            t = self.update_target(name) or ("$a", "$a", name)
            text = self.rng.choice(fragments)
            return ("replace %s with '%s'" % (t[0], text),
                    "for $t in %s return replace node $t with parse-xml-fragment(%s)/*" % (t[1], xq_string(text)))
        # The value of leaf elements or attributes: a text, or a number computed per tuple
        # from the first node of a path (no node leaves the targets as they are).
        attr = self.rng.random() < 0.25 and ATTRIBUTES.get(name)
        t = self.update_target(name, element=not attr, leaf=not attr)
        if t is None:
            return "delete $a", "delete node $a"
        if self.rng.random() < 0.5:
            w = self.rng.choice(LITERAL_WORDS)
            return ("replace %s/text() with '%s'" % (t[0], w),
                    "for $t in %s return replace value of node $t with %s" % (t[1], xq_string(w)))
        src = self.relative_path(name, want="numeric")
        if src[2] not in NUMERIC:
            src = ("/@id", "/@id", "id", set()) if "id" in ATTRIBUTES.get(name, []) else ("", "", name, set())
        tags |= src[3]
        n = self.rng.randint(1, 5)
        op = self.rng.choice(["+", "*", "-"])
        return ("replace %s/number() with $a%s/number() %s %d" % (t[0], src[0], op, n),
                "(let $v := (for $n in ($a%s)[1] return local:int(local:val($n))) return "
                "if (empty($v)) then () else for $t in %s return replace value of node $t with string($v %s %d))"
                % (src[1], t[1], op, n))

    def case(self, ident):
        c = self.new_case(ident)
        if self.rng.random() < 0.2:
            self.update(c)
        else:
            self.query(c)
        return c


def generate(seed, count, allowed=()):
    g = Generator(seed, allowed)
    return [g.case(str(i + 1)) for i in range(count)]

"""Windows Installer's conditional statements, evaluated the way its documentation defines
them ("Conditional Statement Syntax"), for the package's launch conditions and the conditions
of its sequence: what Wine's msiexec cannot show (who runs the installation, maintenance runs
by a standard user, RollbackDisabled) is decided here from the conditions of the built MSI.

Supported: property names, "strings", integers, parentheses, NOT, AND, OR, and the
comparisons = <> < > <= >= with their ~ forms (case-insensitive). A missing property is the
empty string, which is false; any other value is true. Two integers compare as numbers,
anything else as strings. Component and feature states are refused (the package's
conditions have none)."""
import re

_TOKEN = re.compile(r'\s*(?:(?P<string>"[^"]*")|(?P<number>-?\d+)|(?P<op>~?(?:<>|<=|>=|=|<|>))|(?P<paren>[()])|'
                    r'(?P<name>[A-Za-z_][A-Za-z0-9_.]*)|(?P<other>\S))')
_KEYWORDS = {"NOT", "AND", "OR"}


def _tokens(text):
    tokens = []
    for m in _TOKEN.finditer(text):
        kind = m.lastgroup
        value = m.group(kind)
        if kind == "other":
            raise ValueError("unsupported in condition %r: %r" % (text, value))
        if kind == "name" and value.upper() in _KEYWORDS:
            kind, value = "keyword", value.upper()
        tokens.append((kind, value))
    return tokens


class _Parser:
    def __init__(self, text, properties):
        self.tokens = _tokens(text)
        self.at = 0
        self.properties = properties
        self.text = text

    def peek(self):
        return self.tokens[self.at] if self.at < len(self.tokens) else (None, None)

    def take(self):
        token = self.peek()
        self.at += 1
        return token

    def parse(self):
        if not self.tokens:
            return True  # an empty condition is true
        value = self.disjunction()
        if self.at != len(self.tokens):
            raise ValueError("trailing tokens in %r" % self.text)
        return value

    def disjunction(self):
        value = self.conjunction()
        while self.peek() == ("keyword", "OR"):
            self.take()
            right = self.conjunction()
            value = value or right
        return value

    def conjunction(self):
        value = self.negation()
        while self.peek() == ("keyword", "AND"):
            self.take()
            right = self.negation()
            value = value and right
        return value

    def negation(self):
        if self.peek() == ("keyword", "NOT"):
            self.take()
            return not self.negation()
        return self.comparison()

    def term(self):
        kind, value = self.take()
        if kind == "string":
            return value[1:-1]
        if kind == "number":
            return int(value)
        if kind == "name":
            return self.properties.get(value, "")
        raise ValueError("a value expected in %r" % self.text)

    def comparison(self):
        if self.peek() == ("paren", "("):
            self.take()
            value = self.disjunction()
            if self.take() != ("paren", ")"):
                raise ValueError("unbalanced parentheses in %r" % self.text)
            return value
        left = self.term()
        if self.peek()[0] != "op":
            return left != ""
        op = self.take()[1]
        right = self.term()
        if op.startswith("~"):
            op = op[1:]
            left, right = str(left).lower(), str(right).lower()
        left, right = self.numbers(left, right)
        return {"=": left == right, "<>": left != right, "<": left < right, ">": left > right,
                "<=": left <= right, ">=": left >= right}[op]

    @staticmethod
    def numbers(left, right):
        def integer(v):
            if isinstance(v, int):
                return v
            return int(v) if re.fullmatch(r"-?\d+", v) else None
        a, b = integer(left), integer(right)
        if a is not None and b is not None:
            return a, b
        return str(left), str(right)


def evaluate(condition, properties):
    """The condition's value with properties {name: string value} (missing: not set)."""
    return _Parser(condition or "", properties).parse()


def formatted(text, properties):
    """A Formatted value with [PROPERTY] references replaced (what a type-51 action sets)."""
    return re.sub(r"\[([A-Za-z_][A-Za-z0-9_.]*)\]", lambda m: properties.get(m.group(1), ""), text)

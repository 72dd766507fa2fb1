"""Checks a report against the message schemas of docs/openapi.yaml (Debian's python3-yaml and
python3-jsonschema).

    checker = load()                       # raises Unavailable when a package is missing
    problems = checker.check(body, healthcheck, content_type)   # [] when the report conforms
    problems = checker.check_request(request)  # the same for an httpcore.Request, query included

A body sent with healthcheck=true must be a health report; any other body a document, a code
or a temperature measurement. The receiver and the tests' recorder both check through this.
"""
import json
import os

SPEC = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "docs", "openapi.yaml")
CONTENT_TYPE = "application/json; charset=utf-8"
OPERATION = ("/api/dpnetwork", "post")


class Unavailable(Exception):
    """The schema check cannot run here: what is missing and how to get it."""


class Checker:
    def __init__(self, document, validator_class):
        self.document = document
        schemas = document["components"]["schemas"]
        # Each schema is checked with the whole document as its root, so that its
        # "#/components/schemas/..." references resolve (unknown root keys are ignored).
        def validator(ref):
            root = dict(document)
            root["$ref"] = ref
            return validator_class(root)
        self._names = [n for n in ("Document", "Code", "Temperature") if n in schemas]
        self.kinds = {n: validator("#/components/schemas/" + n) for n in self._names + ["HealthReport"]}

    def check_value(self, value, healthcheck):
        """Schema problems of a parsed body, [] when it conforms."""
        if healthcheck:
            return _problems(self.kinds["HealthReport"], value)
        results = [(n, _problems(self.kinds[n], value)) for n in self._names]
        matching = [n for n, p in results if not p]
        if len(matching) == 1:
            return []
        if matching:
            return ["matches more than one message kind: " + ", ".join(matching)]
        # Name the problems of the kind the body looks most like (the one with fewest).
        name, problems = min(results, key=lambda r: len(r[1]))
        return ["not a document, code or temperature; as a %s: %s" % (name.lower(), "; ".join(problems))]

    def check(self, body, healthcheck, content_type=CONTENT_TYPE):
        """Problems of one report as received (body bytes, healthcheck parameter present,
        Content-Type header), [] when it conforms."""
        problems = []
        if content_type != CONTENT_TYPE:
            problems.append("Content-Type %r, not %r" % (content_type, CONTENT_TYPE))
        try:
            value = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            return problems + ["not JSON in UTF-8: %s" % e]
        return problems + self.check_value(value, healthcheck)


    def check_request(self, request):
        """Problems of one received request (an httpcore.Request): its query parameters, its
        Content-Type and its body; [] when it conforms."""
        problems = []
        if request.param("clientId") is None:
            problems.append("no clientId parameter")
        healthcheck = request.param("healthcheck")
        if healthcheck not in (None, "true"):
            problems.append("healthcheck=%r, not 'true'" % healthcheck)
        others = sorted(set(request.query) - {"clientId", "healthcheck"})
        if others:
            problems.append("unexpected query parameters: " + ", ".join(others))
        return problems + self.check(request.body, healthcheck is not None, request.header("Content-Type"))


def _problems(validator, value):
    return ["%s: %s" % ("/".join(str(p) for p in e.absolute_path) or "(body)", e.message)
            for e in sorted(validator.iter_errors(value), key=lambda e: list(map(str, e.absolute_path)))]


def load(path=SPEC):
    """The checker for the schemas in path; Unavailable when a package is missing."""
    try:
        import yaml
    except ImportError:
        raise Unavailable("python3-yaml is not installed (apt-get install python3-yaml)")
    try:
        import jsonschema
    except ImportError:
        raise Unavailable("python3-jsonschema is not installed (apt-get install python3-jsonschema)")
    with open(path, encoding="utf-8") as f:
        document = yaml.safe_load(f)
    validator_class = jsonschema.Draft202012Validator
    for schema in document["components"]["schemas"].values():
        validator_class.check_schema(schema)
    return Checker(document, validator_class)

#!/usr/bin/python3
# mib2oid: writes the OID tree files foid.tree and foid.descr from MIB modules.
#
# Modules compiled for pysnmp (pysnmp's own and Debian's python3-pysnmp4-mibs)
# are read through pysnmp's MibBuilder; modules that exist only as MIB text
# (net-snmp's UCD and NET-SNMP modules in /usr/share/snmp/mibs) are parsed with
# pysmi's parser and resolved against what MibBuilder loaded. Every definition
# becomes one record keyed by its OID; the first module of the list that
# defines an OID names it. Records are written in OID order and nothing else
# (no time, no path) goes into the files, so the same inputs give the same
# bytes. README.md beside this file documents the formats and the syntax codes.
import argparse
import importlib.util
import os
import re
import sys

DEFAULT_MIB_DIRS = ['/usr/lib/python3/dist-packages/pysnmp_mibs']
DEFAULT_TEXT_DIRS = ['/usr/share/snmp/mibs']

# Limits of the reader (snmp/oidtree.cpp): a foid.tree line holds at most
# 8189 characters, node indexes and sub-identifiers are 16-bit signed numbers.
MAX_LINE = 8189
MAX_INT16 = 32767
# Descriptions are single lines; longer ones are cut to keep files readable.
MAX_DESCRIPTION = 8000

# ---------------------------------------------------------------- syntax codes
CODE_INTERIOR = 1       # "Object Identifier": OBJECT IDENTIFIER values and plain interior nodes
CODE_TEXT = 2           # "String": text octet strings
CODE_INTEGER = 3        # "Integer": enumerations apply
CODE_IPADDRESS = 4      # "IP Address"
CODE_COUNTER = 6        # "Counter"
CODE_GAUGE = 7          # "Gauge" (also Unsigned32, which has the same tag)
CODE_TIMETICKS = 8      # "TimeTicks"
CODE_OPAQUE = 9         # "Arbitrary"
CODE_COUNTER64 = 11     # "Counter64"
CODE_BITS = 12          # "BitString"
CODE_TABLE = 15         # a conceptual table
CODE_GROUP = 16         # a group: an identifier node holding scalars or tables
# Binary octet strings (MAC addresses, engine ids, InetAddress ...) get the
# "String" code 2 as well: the message layer then keeps any value holding a
# byte that is not printable as hexadecimal. Code 17 would have such values
# decoded to raw bytes, which a NUL-terminated text cannot carry whole.
CODE_BINARY = 2

# Textual conventions over OCTET STRING that hold text even without a
# DISPLAY-HINT of the "255a" form.
TEXT_CONVENTIONS = {
    'DisplayString', 'SnmpAdminString', 'SnmpTagValue', 'SnmpTagList',
    'Utf8String', 'LongUtf8String', 'OwnerString', 'InetAddressDNS',
}
TEXT_HINT = re.compile(r'^\d*[at]$')

BASE_CODES = {
    'ObjectIdentifier': CODE_INTERIOR,
    'IpAddress': CODE_IPADDRESS,
    'Counter32': CODE_COUNTER,
    'Gauge32': CODE_GAUGE,
    'Unsigned32': CODE_GAUGE,
    'TimeTicks': CODE_TIMETICKS,
    'Opaque': CODE_OPAQUE,
    'Counter64': CODE_COUNTER64,
    'Bits': CODE_BITS,
    'Integer': CODE_INTEGER,
}


class Syntax:
    """A value syntax reduced to what the codes need: the base type, the names
    of the textual conventions it went through, its enumeration and hint."""

    def __init__(self, base, conventions=(), enums=(), hint=''):
        self.base = base
        self.conventions = tuple(conventions)
        self.enums = sorted(enums, key=lambda e: (e[1], e[0]))
        self.hint = hint or ''

    def derived(self, convention, hint):
        return Syntax(self.base, (convention,) + self.conventions, self.enums, hint or self.hint)

    def is_text(self):
        if TEXT_HINT.match(self.hint):
            return True
        return any(c in TEXT_CONVENTIONS for c in self.conventions)

    def code(self):
        if self.base == 'OctetString':
            return CODE_TEXT if self.is_text() else CODE_BINARY
        return BASE_CODES[self.base]


class Record:
    """One named OID from one module. kind is one of table, row, column,
    scalar, node, notification, conformance; access (scalars and columns)
    is an SMI access word or None."""

    def __init__(self, oid, name, module, kind, syntax=None, description=None, access=None):
        self.oid = tuple(oid)
        self.name = name
        self.module = module
        self.kind = kind
        self.syntax = syntax
        self.description = description
        self.access = access


# The SMI access words (MAX-ACCESS, or SMIv1's ACCESS), by their spelling
# without hyphens, which is also how pysnmp's compiled modules give them.
ACCESS_WORDS = {w.replace('-', ''): w for w in (
    'not-accessible', 'accessible-for-notify', 'read-only', 'read-write', 'read-create', 'write-only')}
ACCESS_WORDS.update({'noaccess': 'not-accessible', 'notifyonly': 'accessible-for-notify'})


def access_word(name, value):
    """The SMI access word of a declared access, or None (with a warning)
    when it is none the reader knows."""
    if value is None:
        return None
    word = ACCESS_WORDS.get(str(value).lower().replace('-', ''))
    if word is None:
        warn('%s: unknown access %s; written without one' % (name, value))
    return word


def fail(message):
    sys.exit('mib2oid: error: ' + message)


def warn(message):
    print('mib2oid: warning: ' + message, file=sys.stderr)


# ------------------------------------------------------ compiled pysnmp modules

def patch_pysnmp_bits():
    """The compiled modules of python3-pysnmp4-mibs declare named bits with
    Bits().subtype(namedValues=...), which the pyasn1 of the same release no
    longer accepts. Give Bits.subtype that keyword back."""
    from pysnmp.proto import rfc1902
    original = rfc1902.Bits.subtype

    def subtype(self, *args, **kwargs):
        named = kwargs.pop('namedValues', None)
        if named is None:
            return original(self, *args, **kwargs)
        cls = type(self).withNamedBits(**dict(named.items()))
        return original(cls(), *args, **kwargs)

    rfc1902.Bits.subtype = subtype


class CompiledModules:
    """The MibBuilder and the pysnmp classes that tell nodes apart."""

    def __init__(self, mib_dirs):
        from pysnmp.smi import builder
        patch_pysnmp_bits()
        self.builder = builder.MibBuilder()
        self.builder.loadTexts = True
        self.builder.addMibSources(*[builder.DirMibSource(d) for d in mib_dirs])
        smi = ('MibNode', 'MibTable', 'MibTableRow', 'MibTableColumn', 'MibScalar',
               'NotificationType')
        (self.MibNode, self.MibTable, self.MibTableRow, self.MibTableColumn,
         self.MibScalar, self.NotificationType) = self.builder.importSymbols('SNMPv2-SMI', *smi)
        self.conformance = tuple(self.builder.importSymbols(
            'SNMPv2-CONF', 'ObjectGroup', 'NotificationGroup', 'ModuleCompliance',
            'AgentCapabilities'))

    def load(self, module):
        """Loads a compiled module; False when no compiled form exists."""
        from pysnmp.smi import error
        try:
            self.builder.loadModules(module)
        except error.MibNotFoundError:
            return False
        except error.MibLoadError as exc:
            fail('cannot load %s: %s' % (module, str(exc).splitlines()[-1]))
        return module in self.builder.mibSymbols

    def loaded(self, module):
        return module in self.builder.mibSymbols

    def records(self, module):
        out = []
        for symbol, obj in self.builder.mibSymbols[module].items():
            if not isinstance(obj, self.MibNode):
                continue
            name = obj.getLabel() or symbol
            kind, syntax = self.classify(obj)
            text = obj.getDescription() if hasattr(obj, 'getDescription') else ''
            access = access_word(name, obj.getMaxAccess()) if kind in ('scalar', 'column') else None
            out.append(Record(obj.getName(), name, module, kind, syntax, text or None, access))
        return out

    def classify(self, obj):
        if isinstance(obj, self.MibTable):
            return 'table', None
        if isinstance(obj, self.MibTableRow):
            return 'row', None
        if isinstance(obj, self.MibTableColumn):
            return 'column', describe_pyasn1(obj.getSyntax())
        if isinstance(obj, self.MibScalar):
            return 'scalar', describe_pyasn1(obj.getSyntax())
        if isinstance(obj, self.NotificationType):
            return 'notification', None
        if isinstance(obj, self.conformance):
            return 'conformance', None
        return 'node', None

    def imported_syntax(self, module, symbol):
        cls, = self.builder.importSymbols(module, symbol)
        return describe_pyasn1(cls())

    def imported_oid(self, module, symbol):
        obj, = self.builder.importSymbols(module, symbol)
        return tuple(obj.getName())


def describe_pyasn1(value):
    """Reduces a pysnmp syntax object to a Syntax."""
    from pyasn1.type import univ
    from pysnmp.proto import rfc1902
    # Order matters: the SNMP application types derive from INTEGER and
    # OCTET STRING, and Gauge32 derives from Unsigned32.
    bases = [(rfc1902.Bits, 'Bits'), (rfc1902.IpAddress, 'IpAddress'),
             (rfc1902.Opaque, 'Opaque'), (rfc1902.Counter64, 'Counter64'),
             (rfc1902.Counter32, 'Counter32'), (rfc1902.Gauge32, 'Gauge32'),
             (rfc1902.Unsigned32, 'Unsigned32'), (rfc1902.TimeTicks, 'TimeTicks'),
             (univ.ObjectIdentifier, 'ObjectIdentifier'),
             (univ.OctetString, 'OctetString'), (univ.Integer, 'Integer')]
    base = next((name for cls, name in bases if isinstance(value, cls)), None)
    if base is None and any(c.__name__ == 'NetworkAddress' for c in type(value).__mro__):
        base = 'IpAddress'      # RFC 1155's CHOICE holding only an IpAddress
    if base is None:
        fail('unknown syntax class %s' % type(value).__name__)
    conventions = [c.__name__ for c in type(value).__mro__
                   if not c.__module__.startswith(('pysnmp.proto', 'pyasn1'))
                   and c.__name__ not in ('object', 'TextualConvention')]
    enums = []
    if base == 'Integer' and getattr(value, 'namedValues', None):
        enums = list(value.namedValues.items())
    return Syntax(base, conventions, enums, getattr(value, 'displayHint', '') or '')


# ------------------------------------------------------------ MIB text modules

APPLICATION_BASES = {
    'Counter32': 'Counter32', 'Counter': 'Counter32', 'Gauge32': 'Gauge32',
    'Gauge': 'Gauge32', 'Unsigned32': 'Unsigned32', 'TimeTicks': 'TimeTicks',
    'IpAddress': 'IpAddress', 'NetworkAddress': 'IpAddress', 'Opaque': 'Opaque',
    'Counter64': 'Counter64',
}
CONFORMANCE_CLAUSES = {'objectGroupClause', 'notificationGroupClause',
                       'moduleComplianceClause', 'agentCapabilitiesClause'}
NODE_CLAUSES = {'moduleIdentityClause', 'objectIdentityClause', 'valueDeclaration'}


def tagged(decl, tag):
    """The first element of a pysmi declaration tuple that is a tuple
    starting with tag, or None."""
    for item in decl:
        if isinstance(item, tuple) and item and item[0] == tag:
            return item
    return None


class TextModule:
    """One MIB text module parsed with pysmi, resolved against the registry of
    OIDs read so far and the compiled modules."""

    def __init__(self, path, compiled, registry, text_modules):
        from pysmi.parser import SmiStarParser
        with open(path, encoding='utf-8', errors='replace') as f:
            trees = SmiStarParser().parse(f.read())
        if len(trees) != 1:
            fail('%s holds %d modules, expected one' % (path, len(trees)))
        self.name, _, imports, declarations = trees[0]
        self.compiled = compiled
        self.registry = registry
        self.text_modules = text_modules
        self.imports = {sym: mod for mod, syms in (imports or {}).items() for sym in syms}
        self.types = {}
        self.values = {}
        self.declarations = [d for d in declarations or [] if d]
        for decl in self.declarations:
            if decl[0] == 'typeDeclaration':
                self.types[decl[1]] = decl[2]
            elif tagged(decl, 'objectIdentifier'):
                self.values[decl[1]] = tagged(decl, 'objectIdentifier')[1]
        self.oids = {}

    def oid_of(self, symbol, seen=()):
        if symbol in self.oids:
            return self.oids[symbol]
        if symbol in seen:
            fail('%s: OID loop at %s' % (self.name, symbol))
        if symbol in self.values:
            oid = ()
            for i, part in enumerate(self.values[symbol]):
                if isinstance(part, int):
                    oid += (part,)
                elif isinstance(part, tuple):       # name(number) form
                    oid += (int(part[1]),)
                elif i == 0:
                    oid = self.oid_of(part, seen + (symbol,))
                else:
                    fail('%s: cannot read the OID of %s' % (self.name, symbol))
            self.oids[symbol] = oid
            return oid
        if symbol == 'iso':
            return (1,)
        module = self.imports.get(symbol)
        if module is None:
            fail('%s: unknown symbol %s' % (self.name, symbol))
        if (module, symbol) in self.registry:
            return self.registry[(module, symbol)]
        if module in self.text_modules:
            return self.text_modules[module].oid_of(symbol)
        self.require_compiled(module, symbol)
        return self.compiled.imported_oid(module, symbol)

    def syntax_of(self, syntax):
        """A Syntax for a pysmi syntax clause, or the strings 'table' / 'row'."""
        kind = syntax[0]
        if kind == 'conceptualTable':
            return 'table'
        if kind == 'BITS':
            return Syntax('Bits')
        if kind == 'ApplicationSyntax':
            return Syntax(APPLICATION_BASES[syntax[1]])
        if kind == 'SimpleSyntax':
            name = syntax[1]
            if name in ('INTEGER', 'Integer32'):
                refinement = syntax[2] if len(syntax) > 2 else None
                enums = refinement[1] if refinement and refinement[0] == 'enumSpec' else ()
                return Syntax('Integer', (), enums)
            if name == 'OCTET STRING':
                return Syntax('OctetString')
            if name == 'OBJECT IDENTIFIER':
                return Syntax('ObjectIdentifier')
            return self.type_named(name)
        if kind == 'row':                       # a reference to a named type
            return self.type_named(syntax[1])
        fail('%s: unknown syntax clause %r' % (self.name, syntax))

    def type_named(self, name):
        if name in self.types:
            rhs = self.types[name]
            if rhs[0] == 'typeDeclarationRHS' and isinstance(rhs[1], tuple) \
                    and rhs[1][0] == 'SEQUENCE':
                return 'row'
            if rhs[0] == 'typeDeclarationRHS' and len(rhs) == 6:   # TEXTUAL-CONVENTION
                hint = rhs[1][1] if isinstance(rhs[1], tuple) else ''
                base = self.syntax_of(rhs[5])
                return base.derived(name, hint)
            return self.syntax_of(rhs)
        if name in APPLICATION_BASES:
            return Syntax(APPLICATION_BASES[name])
        module = self.imports.get(name)
        if module is None:
            fail('%s: unknown type %s' % (self.name, name))
        if module in self.text_modules:
            return self.text_modules[module].type_named(name)
        self.require_compiled(module, name)
        return self.compiled.imported_syntax(module, name)

    def require_compiled(self, module, symbol):
        """Compiled modules load on demand; a text module must have been read."""
        if not self.compiled.loaded(module) and not self.compiled.load(module):
            fail('%s imports %s from %s, a text module that must come earlier in the module list'
                 % (self.name, symbol, module))

    def records(self):
        out = []
        rows = {d[1] for d in self.declarations
                if d[0] == 'objectTypeClause' and self.syntax_of(d[2]) == 'row'}
        for decl in self.declarations:
            clause, name = decl[0], decl[1]
            if clause == 'typeDeclaration' or name not in self.values:
                continue
            description = tagged(decl, 'DESCRIPTION')
            text = description[1] if description else None
            if clause == 'objectTypeClause':
                syntax = self.syntax_of(decl[2])
                if syntax in ('table', 'row'):
                    out.append(Record(self.oid_of(name), name, self.name, syntax, None, text))
                else:
                    kind = 'column' if self.values[name][0] in rows else 'scalar'
                    declared = tagged(decl, 'MaxAccessPart')
                    access = access_word(name, declared[1] if declared else None)
                    out.append(Record(self.oid_of(name), name, self.name, kind, syntax, text, access))
            elif clause == 'notificationTypeClause':
                out.append(Record(self.oid_of(name), name, self.name, 'notification', None, text))
            elif clause in CONFORMANCE_CLAUSES:
                out.append(Record(self.oid_of(name), name, self.name, 'conformance', None, text))
            elif clause in NODE_CLAUSES:
                out.append(Record(self.oid_of(name), name, self.name, 'node', None, text))
        return out


def find_text_module(module, text_dirs):
    for d in text_dirs:
        for candidate in (module + '.txt', module):
            path = os.path.join(d, candidate)
            if os.path.isfile(path):
                return path
    return None


# ------------------------------------------------------------------- the tree

class Node:
    def __init__(self, record):
        self.record = record
        self.children = []
        self.code = 0
        self.index = 0


def read_module_list(path):
    modules = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if line:
                modules.append(line)
    return modules


def collect(modules, mib_dirs, text_dirs):
    """Reads every module of the list; returns the records by OID, the first
    module that defines an OID naming it."""
    compiled = CompiledModules(mib_dirs)
    registry = {}
    text_modules = {}
    by_oid = {}
    for module in modules:
        if compiled.load(module):
            records = compiled.records(module)
        else:
            path = find_text_module(module, text_dirs)
            if path is None:
                fail('MIB module %s not found (compiled or as text)' % module)
            text = TextModule(path, compiled, registry, text_modules)
            text_modules[module] = text
            records = text.records()
        for rec in sorted(records, key=lambda r: r.oid):
            registry[(module, rec.name)] = rec.oid
            by_oid.setdefault(rec.oid, rec)
    return by_oid


def build_tree(by_oid):
    """Links records into nodes; returns the roots. Records whose parent is
    not defined by any module are reported and left out."""
    nodes = {oid: Node(rec) for oid, rec in by_oid.items()}
    roots = []
    for oid in sorted(nodes):
        node = nodes[oid]
        if len(oid) == 1:
            roots.append(node)
        elif oid[:-1] in nodes:
            parent = nodes[oid[:-1]]
            if parent.record.kind in ('scalar', 'column'):
                continue        # an instance such as sysUpTimeInstance: not a MIB node
            parent.children.append(node)
        else:
            warn('%s (%s, %s) has no named parent; left out'
                 % (node.record.name, '.'.join(map(str, oid)), node.record.module))
    return roots


def walk(roots):
    """Nodes in preorder, children by ascending sub-identifier."""
    stack = list(reversed(roots))
    while stack:
        node = stack.pop()
        yield node
        stack.extend(reversed(node.children))


def assign_codes(roots):
    for node in walk(roots):
        rec = node.record
        if rec.kind == 'table':
            node.code = CODE_TABLE
        elif rec.syntax is not None:
            node.code = rec.syntax.code()
        elif rec.kind == 'node' and any(c.record.kind in ('scalar', 'table') for c in node.children):
            node.code = CODE_GROUP
        else:
            node.code = CODE_INTERIOR


def drop_unrepresentable(roots):
    """Sub-identifiers above 32767 do not fit the reader's 16-bit field."""
    for node in walk(roots):
        keep = []
        for child in node.children:
            if child.record.oid[-1] > MAX_INT16:
                warn('%s has sub-identifier %d above %d; left out'
                     % (child.record.name, child.record.oid[-1], MAX_INT16))
            else:
                keep.append(child)
        node.children = keep


def check_parent_names(roots):
    """The reader attaches a line to the node that carries the parent name on
    the latest earlier line. Replays that lookup over the lines in file order
    and fails when it would pick another node than the real parent; a name
    used twice is otherwise allowed (lookups by name then find the later one)
    and reported."""
    latest = {}
    parent_of = {}
    twice = []
    for node in walk(roots):
        parent = parent_of.get(id(node))
        if parent is not None and latest[parent.record.name] is not parent:
            fail('%s would be attached under the wrong %s: that name is used twice'
                 % (node.record.name, parent.record.name))
        if node.record.name in latest:
            twice.append(node.record.name)
        latest[node.record.name] = node
        for child in node.children:
            parent_of[id(child)] = node
    if twice:
        print('mib2oid: %d names name two nodes, lookups by name find the later one: %s'
              % (len(twice), ' '.join(twice)))


def one_line(text):
    text = ' '.join(text.split())
    if len(text) > MAX_DESCRIPTION:
        text = text[:MAX_DESCRIPTION - 3] + '...'
    return text


def tree_line(node, parent_name):
    rec = node.record
    fields = ['%d' % node.index, rec.name, parent_name, '%d' % rec.oid[-1], '%d' % node.code]
    if rec.access is not None:
        fields.append('access=' + rec.access)
    if node.code == CODE_INTEGER and rec.syntax is not None:
        for label, value in rec.syntax.enums:
            token = '%s(%d)' % (label, value)
            if len(token) - 1 < 4:
                warn('%s: enumeration %s is too short for the reader; left out' % (rec.name, token))
                continue
            if len(' '.join(fields + [token])) > MAX_LINE - 2:
                warn('%s: enumeration cut at %s to fit a line' % (rec.name, token))
                break
            fields.append(token)
    return ' '.join(fields)


def render(roots, sources):
    """The texts of foid.tree and foid.descr."""
    if not roots:
        fail('no nodes')
    tree = ['# Generated by tools/mib2oid/mib2oid.py from %s; do not edit.' % ', '.join(sources)]
    descr = []
    parents = {}
    for index, node in enumerate(walk(roots)):
        if index > MAX_INT16:
            fail('more than %d nodes do not fit the 16-bit node index' % (MAX_INT16 + 1))
        node.index = index
        for child in node.children:
            parents[id(child)] = node.record.name
        tree.append(tree_line(node, parents.get(id(node), 'ROOT')))
        if node.record.description and node.record.description.strip():
            descr.append('%d\n%s' % (index, one_line(node.record.description)))
    return '\n'.join(tree) + '\n', '\n'.join(descr) + '\n'


def write_atomically(path, text):
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8', newline='\n') as f:
        f.write(text)
    os.replace(tmp, path)


def summary(roots):
    counts = {}
    total = 0
    for node in walk(roots):
        total += 1
        counts[node.code] = counts.get(node.code, 0) + 1
    return '%d nodes, %d tables, %d groups' % (total, counts.get(CODE_TABLE, 0),
                                               counts.get(CODE_GROUP, 0))


def main(argv):
    parser = argparse.ArgumentParser(description='Writes foid.tree and foid.descr from MIB modules.')
    parser.add_argument('--modules', required=True,
                        help='file naming the MIB modules, one a line, first definition wins')
    parser.add_argument('--tree', required=True, help='foid.tree to write')
    parser.add_argument('--descr', required=True, help='foid.descr to write')
    parser.add_argument('--mib-dir', action='append', help='directory of compiled pysnmp modules')
    parser.add_argument('--text-dir', action='append', help='directory of MIB text modules')
    args = parser.parse_args(argv)
    mib_dirs = args.mib_dir or DEFAULT_MIB_DIRS
    missing = [m for m in ('pysnmp', 'pysmi') if importlib.util.find_spec(m) is None]
    missing += [d for d in mib_dirs if not os.path.isdir(d)]
    if missing:
        fail('%s not found; install Debian packages python3-pysnmp4 and python3-pysnmp4-mibs '
             'and run this with /usr/bin/python3' % ', '.join(missing))
    modules = read_module_list(args.modules)
    by_oid = collect(modules, mib_dirs, args.text_dir or DEFAULT_TEXT_DIRS)
    roots = build_tree(by_oid)
    drop_unrepresentable(roots)
    check_parent_names(roots)
    assign_codes(roots)
    tree, descr = render(roots, ['%d MIB modules' % len(modules)])
    write_atomically(args.tree, tree)
    write_atomically(args.descr, descr)
    print('mib2oid: %s' % summary(roots))


if __name__ == '__main__':
    main(sys.argv[1:])

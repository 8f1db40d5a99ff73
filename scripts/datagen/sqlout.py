"""Small helpers that write readable SQL sources."""


def lit(value):
    """An SQL literal: None, integers, REAL numbers (always with a decimal point) or text."""
    if value is None:
        return "NULL"
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        text = repr(round(value, 6))
        return text if ("." in text or "e" in text) else text + ".0"
    # Every text must survive the GBK code page the stored data is also read with.
    str(value).encode("gbk")
    return "'" + str(value).replace("'", "''") + "'"


class SqlFile:
    def __init__(self, header_lines):
        self.lines = ["-- " + line if line else "--" for line in header_lines]
        self.lines.append("")

    def raw(self, text):
        self.lines.extend(text.strip("\n").split("\n"))

    def blank(self):
        self.lines.append("")

    def comment(self, text):
        self.lines.append("-- " + text)

    def insert(self, table, columns, rows):
        cols = ",".join(columns)
        for row in rows:
            assert len(row) == len(columns), (table, row)
            self.lines.append(
                "INSERT INTO %s(%s) VALUES(%s);" % (table, cols, ",".join(lit(v) for v in row)))

    def write(self, path):
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(self.lines) + "\n")

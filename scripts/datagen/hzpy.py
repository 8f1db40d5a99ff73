"""First-letter keywords of Chinese texts, as the program computes them (GBK bytes)."""

# Lower bound of each first letter in the GB2312 level-1 block (code = b1 * 256 + b2).
_RANGES = [
    (45217, 45252, "a"), (45253, 45760, "b"), (45761, 46317, "c"), (46318, 46825, "d"),
    (46826, 47009, "e"), (47010, 47296, "f"), (47297, 47613, "g"), (47614, 48118, "h"),
    (48119, 49061, "j"), (49062, 49323, "k"), (49324, 49895, "l"), (49896, 50370, "m"),
    (50371, 50613, "n"), (50614, 50621, "o"), (50622, 50905, "p"), (50906, 51386, "q"),
    (51387, 51445, "r"), (51446, 52217, "s"), (52218, 52697, "t"), (52698, 52979, "w"),
    (52980, 53640, "x"), (53689, 54480, "y"), (54481, 55289, "z"),
]


def _letter(code):
    for low, high, letter in _RANGES:
        if low <= code <= high:
            return letter
    return " "


def get_hz_py(text):
    """Latin bytes are kept, each Chinese character gives one letter or a blank."""
    if not text:
        return ""
    # 调 is read "tiao" in our item names, except in 调查; both words are fixed first.
    text = text.replace("调查", "dc").replace("调", "t")
    raw = text.encode("gbk")
    out = []
    i = 0
    while i < len(raw):
        b = raw[i]
        if b <= 128:
            out.append(chr(b))
            i += 1
            continue
        second = raw[i + 1] if i + 1 < len(raw) else 0
        out.append(_letter(b * 256 + second))
        i += 2
    return "".join(out)


if __name__ == "__main__":
    for sample in ["调查表", "调测", "敷设管道光缆 12芯以下", "安装光纤配线架(ODF)", "光缆GYTA"]:
        print(sample, "->", repr(get_hz_py(sample)))

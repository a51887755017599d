#!/usr/bin/python3
"""Draws the application's pictures as SVG sources (content/app/pictures/)
and writes the design sheet (content/app/pictures.txt: stem, size, class
constant, what it shows). The SVG files and the sheet are the committed
sources; the build renders each SVG to PNG at its sheet size. Run this only
to redraw after a change of style:

    /usr/bin/python3 content/app/draw_pictures.py

A redraw keeps the pictures finished or added by hand since (FINISHED_BY_HAND, and every committed SVG this
script does not draw), with their sheet lines; to drop a picture, delete its SVG.

One style for all: flat shapes, a dark rounded outline, warm buttons on a
sky-blue world. Digits and signs come in three colours: ink (normal), red
(wrong answer) and green (right answer).
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "pictures")

INK = "#28407a"      # digits and signs, normal
RED = "#d9362b"      # wrong
GREEN = "#23a047"    # right
LINE = "#2b3452"     # outlines
BTN = "#ffb52e"      # button face
BTN_H = "#f08a12"    # pressed face
BTN_OFF = "#b9bfcc"  # locked
FACE = "#fffaf0"     # card face
STAR = "#ffd21f"
SKY_TOP = "#7cc8f4"
SKY_LOW = "#d8f0ff"
GRASS = "#5cbf4a"
FONT = "font-family:Andika;font-weight:bold"

sheet = []

# Pictures finished by hand after the first drawing (their SVG files are the source): a redraw keeps their files
# and their sheet lines, and so does every committed picture this script does not draw at all.
FINISHED_BY_HAND = {
    "btnBackToSelection", "btnRecreateLevel", "btnReset", "btnReset_TOP1", "btnReset_TOP2", "btn_clock", "btn_info",
    "defence_3", "defence_4", "defence_5", "defence_6", "game_view_restart", "img_multiply_en", "img_plus",
}


def committed_sheet():
    rows = []
    try:
        with open(os.path.join(HERE, "pictures.txt")) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    stem, w, h, k, shows = line.rstrip("\n").split(" ", 4)
                    rows.append((stem, int(w), int(h), k, shows))
    except FileNotFoundError:
        pass
    return rows


COMMITTED = committed_sheet()


def svg(stem, w, h, body, constant, shows):
    if stem in FINISHED_BY_HAND:
        return
    text = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n%s\n</svg>\n'
            % (w, h, w, h, body))
    with open(os.path.join(OUT, stem + ".svg"), "w") as f:
        f.write(text)
    sheet.append((stem, w, h, constant, shows))


def text(x, y, size, s, fill, stroke=None, sw=0, anchor="middle"):
    st = ' stroke="%s" stroke-width="%g" stroke-linejoin="round" paint-order="stroke"' % (stroke, sw) if stroke else ""
    return ('<text x="%g" y="%g" font-size="%g" text-anchor="%s" style="%s" fill="%s"%s>%s</text>'
            % (x, y, size, anchor, FONT, fill, st, s))


def rrect(x, y, w, h, r, fill, stroke=LINE, sw=4):
    return ('<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s" stroke="%s" stroke-width="%g"/>'
            % (x, y, w, h, r, fill, stroke, sw))


def circle(cx, cy, r, fill, stroke=LINE, sw=4):
    return '<circle cx="%g" cy="%g" r="%g" fill="%s" stroke="%s" stroke-width="%g"/>' % (cx, cy, r, fill, stroke, sw)


def star_path(cx, cy, r, fill, stroke=LINE, sw=4, inner=0.48):
    pts = []
    for i in range(10):
        a = -math.pi / 2 + i * math.pi / 5
        rr = r if i % 2 == 0 else r * inner
        pts.append("%.1f,%.1f" % (cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return ('<polygon points="%s" fill="%s" stroke="%s" stroke-width="%g" stroke-linejoin="round"/>'
            % (" ".join(pts), fill, stroke, sw))


def button(w, h, fill, inner=""):
    # Face with a darker lip below, so it reads as something to press.
    return (rrect(3, 8, w - 6, h - 11, min(w, h) * 0.22, "#00000030", "none", 0) +
            rrect(3, 3, w - 6, h - 11, min(w, h) * 0.22, fill) + inner)


def lock(cx, cy, s):
    return ('<path d="M%g %g v-%g a%g %g 0 0 1 %g 0 v%g" fill="none" stroke="%s" stroke-width="%g"/>'
            % (cx - s * 0.28, cy, s * 0.1, s * 0.28, s * 0.28, s * 0.56, s * 0.1, LINE, s * 0.1) +
            rrect(cx - s * 0.42, cy, s * 0.84, s * 0.62, s * 0.1, "#ffd35c", LINE, s * 0.07) +
            circle(cx, cy + s * 0.28, s * 0.08, LINE, "none", 0))


def bird(cx, cy, r, body="#e84a3c"):
    return (circle(cx, cy, r, body, LINE, max(1.5, r * 0.12)) +
            '<ellipse cx="%g" cy="%g" rx="%g" ry="%g" fill="#ffe0c0"/>' % (cx + r * 0.1, cy + r * 0.45, r * 0.55, r * 0.35) +
            circle(cx + r * 0.3, cy - r * 0.25, r * 0.25, "white", LINE, max(1, r * 0.06)) +
            circle(cx + r * 0.38, cy - r * 0.25, r * 0.1, LINE, "none", 0) +
            '<polygon points="%g,%g %g,%g %g,%g" fill="#ffb000" stroke="%s" stroke-width="%g" stroke-linejoin="round"/>'
            % (cx + r * 0.7, cy, cx + r * 1.25, cy + r * 0.15, cx + r * 0.7, cy + r * 0.35, LINE, max(1, r * 0.08)))


os.makedirs(OUT, exist_ok=True)

# ---- Digits and signs of the operand display: 64 x 88, three colours.
DW, DH = 64, 88
for d in range(10):
    for suffix, colour, which, what in (("", INK, "", "normal"), ("_w", RED, "W", "red, wrong"),
                                          ("_r", GREEN, "R", "green, right")):
        svg("img_%d%s" % (d, suffix), DW, DH, text(32, 76, 90, str(d), colour, "white", 6),
            "Img%d%s" % (d, which), "digit %d, %s" % (d, what))


def sign(stem, body, constant, shows, w=DW, h=DH):
    svg(stem, w, h, body, constant, shows)


def bar(x, y, w, h, c):
    return rrect(x, y, w, h, h / 2, c, "white", 3)


sign("img_plus", bar(8, 40, 48, 10, INK) + bar(27, 21, 10, 48, INK), "ImgPlus", "plus sign")
for suf, c, k in (("", INK, "ImgMinus"), ("_red", RED, "ImgMinusRed"), ("_green", GREEN, "ImgMinusGreen")):
    sign("img_minus" + suf, bar(8, 40, 48, 10, c), k, "minus sign" + (", " + suf[1:] if suf else ""))
sign("img_multiply", circle(32, 45, 7, INK, "white", 3), "ImgMultiply", "multiplication dot")
sign("img_multiply_en", '<g transform="rotate(45 32 45)">' + bar(8, 40, 48, 10, INK) + bar(27, 21, 10, 48, INK) + "</g>",
     "ImgMultiplyEN", "multiplication cross")
sign("img_divide", circle(32, 30, 7, INK, "white", 3) + circle(32, 60, 7, INK, "white", 3), "ImgDivide", "division colon")
sign("img_divide_en", bar(8, 40, 48, 10, INK) + circle(32, 25, 6, INK, "white", 3) + circle(32, 65, 6, INK, "white", 3),
     "ImgDivideEN", "division sign with dots")
sign("img_equals", bar(8, 30, 48, 10, INK) + bar(8, 50, 48, 10, INK), "ImgEquals", "equals sign")
sign("img_question", rrect(4, 6, 56, 78, 12, "#fff3c4", INK, 4) + text(32, 70, 64, "?", INK), "ImgQuestion",
     "question mark: the number to find")
sign("bracket_L", text(20, 74, 90, "(", INK, "white", 6), "ImgBracketLeft", "left bracket", w=32)
sign("bracket_R", text(12, 74, 90, ")", INK, "white", 6), "ImgBracketRight", "right bracket", w=32)
for base, what, k in (("comma", "decimal comma", "ImgComma"), ("dot", "decimal point", "ImgDot")):
    for suf, c, ks in (("", INK, ""), ("_red", RED, "Red"), ("_green", GREEN, "Green")):
        if base == "comma":
            body = circle(14, 72, 7, c, "white", 3) + '<path d="M18 74 q0 10 -9 14" stroke="%s" stroke-width="6" fill="none" stroke-linecap="round"/>' % c
        else:
            body = circle(14, 74, 7, c, "white", 3)
        sign(base + suf, body, k + ks, what + (", " + suf[1:] if suf else ""), w=28)
for suf, c, k in (("", INK, "ImgFractionSeparator"), ("_red", RED, "ImgFractionSeparatorRed"),
                  ("_green", GREEN, "ImgFractionSeparatorGreen")):
    sign("img_line" + suf, bar(2, 2, 124, 10, c), k, "fraction line" + (", " + suf[1:] if suf else ""), w=128, h=14)

# ---- Drag-and-drop exercise: number cards 204 x 204 (the row's places and the ten cards below it, 261 px
# apart), the plus and minus signs 84 x 84 and the equals sign 84 x 66 between the places. Each card shows its
# number and as many dots, five to a row, for children who count.
CW = 204
CARD_COLOURS = ["#ff7b6b", "#ffb347", "#f2c200", "#6cc04a", "#2fb99a", "#3ea6e8", "#7f8cf5", "#b57bf0", "#f07bc0", "#f5935a"]
for n in range(1, 11):
    dots = ""
    for i in range(n):
        dots += circle(38 + (i % 5) * 32, 160 + (i // 5) * 24, 9, "white", LINE, 2.5)
    svg("d%d" % n, CW, CW, button(CW, CW, CARD_COLOURS[n - 1], text(102, 128, 124, str(n), "white", LINE, 9) + dots),
        "ImgD%d" % n, "number card %d" % n)


def strokes(d, w):
    # One outlined stroke, so that crossing bars show no seam.
    return ('<g fill="none" stroke-linecap="round"><path d="%s" stroke="white" stroke-width="%g"/>'
            '<path d="%s" stroke="%s" stroke-width="%g"/></g>' % (d, w + 6, d, INK, w))


svg("equal", 84, 66, strokes("M13 15H71M13 51H71", 18), "ImgEqual", "equals sign between the places")
svg("plus", 84, 84, strokes("M13 42H71M42 13V71", 18), "ImgPlus2", "plus sign between the places")
svg("minus", 84, 84, strokes("M13 42H71", 18), "ImgMinus2", "minus sign between the places")
svg("question", CW, CW, rrect(5, 5, 194, 194, 40, "#fff3c4", INK, 6) +
    rrect(17, 17, 170, 170, 30, "none", "#f0b400", 4).replace("/>", ' stroke-dasharray="14 10"/>') +
    text(102, 150, 150, "?", INK, "white", 8), "ImgQuestion2", "question card: the number to find")

# ---- Level map: buttons 176 x 160 on a pitch of 216 x 192.
LW, LH = 176, 160
for n in range(1, 15):
    svg("btn_%d" % n, LW, LH, button(LW, LH, BTN, text(88, 106, 80, str(n), "white", LINE, 7)), "ImgBtn_%d" % n,
        "level %d" % n)
    svg("btn_%d_h" % n, LW, LH, button(LW, LH, BTN_H, text(88, 108, 76, str(n), "white", LINE, 7)), "ImgBtn_%d_H" % n,
        "level %d, pressed" % n)
    if n > 1:
        svg("btn_%d_disabled" % n, LW, LH, button(LW, LH, BTN_OFF, text(88, 106, 80, str(n), "#e8eaf0", "#8a90a0", 6) +
                                                   lock(140, 110, 44)), "ImgBtn_%d_Disabled" % n, "level %d, locked" % n)
svg("btn_star", LW, LH, button(LW, LH, "#8f6ff0", star_path(88, 76, 56, STAR)), "ImgBtn_Star", "star level")
svg("btn_star_h", LW, LH, button(LW, LH, "#6f4fd8", star_path(88, 78, 52, STAR)), "ImgBtn_Star_H", "star level, pressed")
svg("btn_star_empty", LW, LH, button(LW, LH, "#8f6ff0", star_path(88, 76, 56, "#ffffff60", "white", 5)),
    "ImgBtn_Star_Empty", "star level not won yet")
svg("btn_star_empty_h", LW, LH, button(LW, LH, "#6f4fd8", star_path(88, 78, 52, "#ffffff60", "white", 5)),
    "ImgBtn_Star_Empty_H", "star level not won yet, pressed")
svg("btn_star_disabled", LW, LH, button(LW, LH, BTN_OFF, star_path(88, 76, 56, "#dde0e8", "#8a90a0", 5) +
                                        lock(140, 110, 44)), "ImgBtn_Star_Disabled", "star level, locked")
svg("gameBtnBg", 200, 184, rrect(4, 4, 192, 176, 36, "#ffffff80", "#ffffffc0", 4), "ImgBtn_Background",
    "soft plate behind a level button")
svg("lock", 64, 64, lock(32, 28, 56), "ImgLock", "lock of a locked level")
svg("star", 48, 48, star_path(24, 25, 21, STAR, LINE, 3), "ImgStar", "star")
for k in range(4):
    body = "".join(star_path(28 + 52 * i, 30 - (6 if i == 1 else 0), 22, STAR if i < k else "#ffffff90",
                             LINE if i < k else "#8a90a0", 3) for i in range(3))
    svg("stars_%d" % k, 160, 56, body, "ImgStars_%d" % k, "three stars, %d earned" % k)

# ---- Buttons of the other screens.
svg("btn_info", 96, 96, button(96, 96, "#4cb3f0", text(48, 68, 60, "i", "white", LINE, 6)), "ImgBtn_Info", "info button")
svg("btnBackToSelection", 96, 96, button(96, 96, "#4cb3f0", '<path d="M62 24 L34 44 L62 64" fill="none" stroke="white" '
                                                            'stroke-width="12" stroke-linecap="round" stroke-linejoin="round"/>'),
    "ImgBtn_BackToSelection", "back arrow")
svg("btnReset", 96, 96, button(96, 96, "#ff7b6b"), "ImgBtnReset", "reset button face")
svg("btnReset_TOP1", 96, 96, '<path d="M30 44 a20 20 0 1 1 6 18" fill="none" stroke="white" stroke-width="10" '
                              'stroke-linecap="round"/><polygon points="18,40 42,40 30,56" fill="white"/>',
    "ImgBtnResetTop1", "reset arrow")
svg("btnReset_TOP2", 96, 96, '<path d="M30 44 a20 20 0 1 1 6 18" fill="none" stroke="%s" stroke-width="10" '
                              'stroke-linecap="round"/><polygon points="18,40 42,40 30,56" fill="%s"/>' % (BTN, BTN),
    "ImgBtnResetTop2", "reset arrow, lit")
svg("logo", 400, 200, rrect(8, 8, 384, 184, 40, "#ffffff") + text(200, 95, 64, "1+2=3", INK) +
    text(200, 160, 44, "rechnen", GREEN) + star_path(350, 50, 26, STAR, LINE, 3), "ImgLogo", "logo of the info screen")
svg("btnSelectLeft", 277, 121, '<path d="M60 2 H275 V119 H60 A58 58 0 0 1 60 2 Z" fill="%s" stroke="%s" stroke-width="4"/>'
    % (BTN, LINE), "ImgBtnBgSelectLeft", "left half of the language pill")
svg("btnSelectRight", 277, 121, '<path d="M2 2 H217 A58 58 0 0 1 217 119 H2 Z" fill="%s" stroke="%s" stroke-width="4"/>'
    % (BTN, LINE), "ImgBtnBgSelectRight", "right half of the language pill")
svg("btnScrollUp", 120, 80, button(120, 80, "#4cb3f0"), "ImgBtnScrollUp", "scroll-up button face")
svg("btnScrollUp_TOP", 120, 80, '<polygon points="60,18 92,54 28,54" fill="white" stroke="%s" stroke-width="3" '
                                 'stroke-linejoin="round"/>' % LINE, "ImgBtnScrollUpTop", "up arrow")
svg("btnScrollDown", 120, 80, button(120, 80, "#4cb3f0"), "ImgBtnScrollDown", "scroll-down button face")
svg("btnScrollDown_TOP", 120, 80, '<polygon points="60,58 92,22 28,22" fill="white" stroke="%s" stroke-width="3" '
                                   'stroke-linejoin="round"/>' % LINE, "ImgBtnScrollDownTop", "down arrow")


def sling(w, h, front=False, new=False):
    wood = "#a8693a"
    s = ('<path d="M%g %g L%g %g L%g %g M%g %g L%g %g" stroke="%s" stroke-width="%g" fill="none" stroke-linecap="round" '
         'stroke-linejoin="round"/>' % (w / 2, h - 6, w / 2, h * 0.5, w * 0.18, h * 0.12, w / 2, h * 0.5, w * 0.82, h * 0.12,
                                        wood, w * 0.16))
    if front:
        s = ('<path d="M%g %g L%g %g" stroke="%s" stroke-width="%g" stroke-linecap="round"/>'
             % (w / 2, h * 0.5, w * 0.18, h * 0.12, wood, w * 0.16))
    if new:
        s += '<path d="M%g %g Q%g %g %g %g" stroke="#553322" stroke-width="4" fill="none"/>' % (
            w * 0.18, h * 0.12, w / 2, h * 0.35, w * 0.82, h * 0.12)
    return s


svg("sling_full", 80, 80, sling(48, 70, new=True).replace("<path", '<path transform="translate(16 4)"', 1) +
    bird(40, 20, 12), "ImgSlingFull", "sling with a bird, for an option button")
for stem, k, what, colour, icon in (
        ("btn_start_trainer", "ImgBtn_StartTrainer", "game kind: handwriting trainer", "#4cb3f0",
         text(110, 104, 64, "2+3", "white", LINE, 6)),
        ("btn_start_d_n_d", "ImgBtn_StartDnD", "game kind: drag and drop", "#8ad45a",
         rrect(60, 40, 56, 56, 10, "#ffd93b") + text(88, 84, 44, "4", "white", LINE, 5) + rrect(116, 64, 56, 56, 10, "#ff7b6b")),
        ("btn_start_math_shot", "ImgBtn_StartMathShot", "game kind: math shot", "#ff7b6b",
         bird(80, 80, 26) + circle(160, 70, 20, "white") + circle(160, 70, 10, RED)),
        ("btn_start_gravity", "ImgBtn_StartGravity", "game kind: gravity", "#7f8cf5",
         circle(110, 80, 34, "#ffb347") + '<ellipse cx="110" cy="80" rx="58" ry="14" fill="none" stroke="white" stroke-width="6"/>'),
        ("btn_start_trick_shot", "ImgBtn_StartTrickShot", "game kind: trick shot", "#b57bf0",
         rrect(50, 66, 120, 16, 8, "#a8693a") + bird(80, 46, 18)),
        ("btn_start_air_shot", "ImgBtn_StartAirShot", "game kind: air shot", "#4cc9a6",
         bird(70, 90, 22) + '<ellipse cx="150" cy="56" rx="30" ry="18" fill="white" stroke="%s" stroke-width="4"/>' % LINE),
        ("btn_start_math_attack", "ImgBtn_StartMathAttack", "game kind: math attack", "#f5935a",
         star_path(110, 80, 44, STAR) + text(110, 94, 40, "!", RED))):
    svg(stem, 220, 160, button(220, 160, colour, icon), k, what)
svg("btnRecreateLevel", 96, 96, button(96, 96, "#8ad45a", '<path d="M30 44 a20 20 0 1 1 6 18" fill="none" stroke="white" '
                                                        'stroke-width="10" stroke-linecap="round"/><polygon points="18,40 42,40 30,56" fill="white"/>'),
    "ImgBtnRecreateLevel", "start the level again")
svg("btnBottom", 96, 96, button(96, 96, BTN), "ImgBtnBottom", "plain button face")
svg("btnPencil_TOP", 96, 96, '<g transform="rotate(45 48 44)"><rect x="38" y="10" width="20" height="54" fill="#ffd93b" '
                              'stroke="%s" stroke-width="4"/><polygon points="38,64 58,64 48,82" fill="#f5d0a0" stroke="%s" '
                              'stroke-width="4" stroke-linejoin="round"/></g>' % (LINE, LINE), "ImgBtnPencilTop", "pencil")
svg("btnCheck_TOP", 96, 96, '<path d="M24 46 L42 64 L74 28" fill="none" stroke="white" stroke-width="14" '
                             'stroke-linecap="round" stroke-linejoin="round"/>', "ImgBtnCheckTop", "check mark")
svg("btnClose", 80, 80, button(80, 80, "#ff7b6b"), "ImgBtnClose", "close button face")
svg("btnClose_TOP", 80, 80, '<path d="M24 20 L56 52 M56 20 L24 52" stroke="white" stroke-width="12" stroke-linecap="round"/>',
    "ImgBtnCloseTop", "close cross")
svg("hint", 200, 120, rrect(4, 4, 192, 112, 24, "#fff3c4") + '<path d="M60 70 Q100 20 150 60" fill="none" stroke="%s" '
                                                          'stroke-width="5" stroke-dasharray="10 8"/>' % INK + bird(44, 78, 16) +
    circle(160, 64, 10, RED), "ImgHint", "hint: aim and shoot")


def clock(cx, cy, r):
    return (circle(cx, cy, r, "white", LINE, 5) + '<path d="M%g %g V%g M%g %g H%g" stroke="%s" stroke-width="6" '
                                                  'stroke-linecap="round"/>' % (cx, cy, cy - r * 0.6, cx, cy, cx + r * 0.45, INK))


svg("btn_clock", 96, 96, button(96, 96, "#4cb3f0", clock(48, 42, 26)), "ImgBtn_Clock", "clock button")
# The split button paints this in one colour between its bird and its three birds: an arrow from the one to the
# others (birds here would become blank discs).
svg("btn_split_TOP", 172, 89, '<polygon points="84,36 103,36 103,26 121,42.5 103,59 103,49 84,49" fill="white"/>',
    "ImgBtnSplitTop", "arrow from one bird to three")
svg("btn_split_wheel_TOP", 172, 89, circle(86, 42, 32, "none", "white", 6) + bird(86, 42, 16), "ImgBtnSplitWheelTop",
    "split wheel")
# A button of the split wheel is painted in one colour and turned towards its direction, so its sign is a hole:
# an arrow pointing east (the unturned button), on a face small enough that the eight around the wheel's middle
# leave each other's arrows free.
svg("btnSplitWheel", 64, 64, '<defs><mask id="way"><rect width="64" height="64" fill="white"/>'
    '<polygon points="14,27 33,27 33,17 50,32 33,47 33,37 14,37" fill="black"/></mask></defs>'
    '<rect x="4" y="4" width="56" height="56" rx="14" fill="#7f8cf5" mask="url(#way)"/>', "ImgBtnSplitWheel",
    "one button of the split wheel: an arrow east")
svg("bird_split_wheel", 64, 64, bird(30, 32, 22), "BirdSplitWheel", "bird on a split-wheel button")
svg("progress_green", 28, 28, circle(14, 14, 11, GREEN, LINE, 3), "ImgProgressGreen", "task solved")
svg("progress_grey", 28, 28, circle(14, 14, 11, "#d0d4dc", "#8a90a0", 3), "ImgProgressGrey", "task still open")


def sky(w, h, promo=False):
    s = ('<defs><linearGradient id="s" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="%s"/>'
         '<stop offset="1" stop-color="%s"/></linearGradient></defs><rect width="%d" height="%d" fill="url(#s)"/>'
         % (SKY_TOP, SKY_LOW, w, h))
    for cx, cy, k in ((330, 180, 1.0), (900, 120, 1.3), (1500, 210, 0.9), (640, 420, 0.7), (1250, 470, 0.8)):
        s += ('<g fill="white" opacity="0.9"><ellipse cx="%g" cy="%g" rx="%g" ry="%g"/><ellipse cx="%g" cy="%g" rx="%g" '
              'ry="%g"/><ellipse cx="%g" cy="%g" rx="%g" ry="%g"/></g>'
              % (cx, cy, 90 * k, 38 * k, cx - 60 * k, cy + 10 * k, 60 * k, 30 * k, cx + 65 * k, cy + 12 * k, 55 * k, 28 * k))
    s += ('<path d="M0 %d Q300 %d 600 %d T1200 %d T1880 %d V%d H0 Z" fill="#9ad98a"/>'
          % (h - 170, h - 260, h - 180, h - 190, h - 160, h))
    if promo:
        s += star_path(1500, 140, 60, STAR) + star_path(1650, 240, 40, STAR) + star_path(380, 300, 34, STAR)
    return s


svg("bg", 1880, 1000, sky(1880, 1000), "ImgBg", "sky background")
svg("bg_promo", 1880, 1000, sky(1880, 1000, True), "ImgBgPromo", "sky background of the promo mode")
svg("bg_bottom", 1880, 120, '<rect width="1880" height="120" fill="white"/>', "ImgBgBottom",
    "ground strip (tinted with the button colour at start)")
svg("custom_bg", 1880, 1000, '<rect width="1880" height="1000" fill="#fdf2d8"/>' +
    "".join(circle(120 + 240 * i, 140 + 360 * (i % 3), 60, "#ffe2a8", "none", 0) for i in range(8)),
    "AppConfig.CustomBackground", "custom background of a build")

# ---- Physics games.
svg("bird", 48, 48, bird(22, 25, 18), "Bird", "the bird that is shot")
svg("bird_in_sling", 48, 48, bird(22, 25, 18), "BirdInSling", "the bird resting in the sling")
svg("bird_small", 12, 12, circle(6, 6, 4, "#e84a3c", "white", 1.5), "BirdTrjectory", "trajectory mark")
svg("bird_small2", 12, 12, circle(6, 6, 4, "#ffffff", LINE, 1.5), "BirdTrjectory2", "trajectory mark, other slings")
svg("bird_trace", 8, 8, circle(4, 4, 3, "#ffffffc0", "none", 0), "BirdTrace", "flight trace")
svg("bird_trace2", 8, 8, circle(4, 4, 3, "#e84a3cc0", "none", 0), "BirdTrace2", "flight trace, other slings")
svg("sling", 64, 140, sling(64, 140, new=True), "ImgSling", "the sling, back part")
svg("sling_front", 64, 140, sling(64, 140, front=True), "ImgSlingFront", "the sling, front part")
svg("sling_new", 80, 140, sling(80, 140, new=True), "ImgSlingNew", "the sling of air shot and math attack")
target = circle(32, 32, 28, "white") + circle(32, 32, 18, RED, "none", 0) + circle(32, 32, 9, "white", "none", 0)
svg("target", 64, 64, target, "ImgTarget", "target")
# The trick-shot target in its cup, centred on the 54 x 54 target square: side walls from 8 pixels below the
# square's top down to 20 below its bottom, and the floor under it (the walls are bodies of that size).
cup = ('<path d="M3 30 V91 H91 V30 H71 V71 H23 V30 Z" fill="#8a90a0" stroke="%s" stroke-width="4" '
       'stroke-linejoin="round"/>' % LINE)
svg("targetTrickShot", 94, 94, cup + circle(47, 47, 24, "white") + circle(47, 47, 16, "#7f8cf5", "none", 0) +
    circle(47, 47, 8, "white", "none", 0), "ImgTargetTrickShot", "target of trick shot in its cup")
svg("flyingTarget", 88, 64, '<ellipse cx="44" cy="40" rx="40" ry="16" fill="#b9bfcc" stroke="%s" stroke-width="4"/>' % LINE +
    '<ellipse cx="44" cy="30" rx="20" ry="16" fill="#a8e0ff" stroke="%s" stroke-width="4"/>' % LINE, "ImgFlyingTarget",
    "flying target")
for n in range(1, 11):
    colour = CARD_COLOURS[n - 1]
    svg("defence_%d" % n, 112, 64, rrect(4, 14, 104, 46, 10, colour) + text(56, 52, 36, str(n), "white", LINE, 4) +
        rrect(30, 4, 52, 14, 6, "#ffffff"), "ImgDefence%d" % n, "defence %d of a cart" % n)
svg("brick110x12", 110, 12, rrect(1, 1, 108, 10, 3, "#c86a3c", LINE, 2), "ImgPhysicsBrick110x12", "brick of a cart")
svg("wheel20", 20, 20, circle(10, 10, 8, "#444c60", LINE, 2) + circle(10, 10, 3, "#d0d4dc", "none", 0),
    "ImgPhysicsWheel20", "wheel of a cart")
# The bar is the size of its body (150 x 40): a wooden plank with a round turning pin in its middle; its back
# picture is a faint outline of the same plank that stays at the angle of the last shot.
svg("trickbar", 150, 40, rrect(2, 2, 146, 36, 12, "#c98a4b", LINE, 3) +
    '<path d="M14 14 H60 M90 26 H136 M20 27 H48 M104 13 H128" stroke="#a8693a" stroke-width="3" '
    'stroke-linecap="round"/>' + circle(75, 20, 7, "#ffd21f", LINE, 3), "TrickBar", "rotatable bar")
svg("trickbarBack", 150, 40, rrect(3, 3, 144, 34, 12, "#a8693a38", "#a8693a", 3).replace("/>", ' stroke-dasharray="9 6"/>') +
    circle(75, 20, 5, "#a8693a", "none", 0), "TrickBarBack", "where the bar stood at the last shot")
# The plate over the sling, stretched to its width and a height of 20.
svg("blocker", 160, 20, rrect(1.5, 1.5, 157, 17, 6, "#8a90a0", LINE, 3), "TrickBlocker", "blocker plate over the sling")


def burst(cx, cy, r, colour, n=10):
    pts = []
    for i in range(2 * n):
        a = i * math.pi / n
        rr = r if i % 2 == 0 else r * 0.55
        pts.append("%.1f,%.1f" % (cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return '<polygon points="%s" fill="%s" stroke-linejoin="round"/>' % (" ".join(pts), colour)


def puffs(cx, cy, r, colour):
    return "".join('<circle cx="%g" cy="%g" r="%g" fill="%s"/>' % (cx + r * 0.5 * math.cos(a), cy + r * 0.5 * math.sin(a),
                                                                   r * 0.5, colour) for a in (0, 1.3, 2.5, 3.8, 5.0))


svg("pff", 80, 80, puffs(40, 40, 34, "#ffffffd0"), "ImgExplosionPff", "puff")
for stem, size in (("cart", 120), ("base", 200)):
    c = size / 2
    svg("exposion_%s_cloud" % stem, size, size, puffs(c, c, c * 0.9, "#c8ccd8c0"), "ImgExplosion%sCloud" % stem.title(),
        "explosion of the %s: cloud" % stem)
    svg("exposion_%s_spark" % stem, size, size, burst(c, c, c * 0.95, "#ffe35c"), "ImgExplosion%sSpark" % stem.title(),
        "explosion of the %s: sparks" % stem)
    svg("exposion_%s_fire" % stem, size, size, burst(c, c, c * 0.8, "#ff7b2e", 7) + burst(c, c, c * 0.45, "#ffd21f", 7),
        "ImgExplosion%sFire" % stem.title(), "explosion of the %s: fire" % stem)
svg("game_view_restart", 120, 120, button(120, 120, "#8ad45a", '<path d="M38 56 a24 24 0 1 1 8 22" fill="none" '
                                                              'stroke="white" stroke-width="12" stroke-linecap="round"/>'
                                                              '<polygon points="24,52 54,52 38,72" fill="white"/>'),
    "ImgBtn_Restart", "restart")
svg("game_view_big_star", 200, 200, star_path(100, 106, 92, STAR, LINE, 6), "ImgYouWonSingleBigStar", "one big star")
for k in (1, 2, 3):
    body = "".join(star_path(60 + 90 * i, 64 - (14 if i == 1 else 0), 46, STAR if i < k else "#ffffff90",
                             LINE if i < k else "#8a90a0", 5) for i in range(3))
    svg("game_view_stars_%d" % k, 300, 120, body, "ImgYouWonStars%d" % k, "won: %d stars" % k)
# The lost panel paints the face in one colour, so its eyes and mouth are holes; 130 tall, it ends above the panel's
# restart button, which starts 140 below the face's top.
svg("game_lost_face", 130, 130, '<defs><mask id="sad"><rect width="130" height="130" fill="white"/>' +
    circle(45, 52, 8, "black", "none", 0) + circle(85, 52, 8, "black", "none", 0) +
    '<path d="M38 100 Q65 72 92 100" fill="none" stroke="black" stroke-width="8" stroke-linecap="round"/></mask></defs>'
    '<circle cx="65" cy="65" r="62" fill="#ffd93b" mask="url(#sad)"/>', "ImgGameLostFace", "lost: a sad face")

with open(os.path.join(HERE, "pictures.txt"), "w") as f:
    f.write("# Design sheet of the application's pictures: stem, width and height in pixels (design units: the\n"
            "# layout's 1280 x 800 area), the class constant that names it, what it shows. The build renders\n"
            "# pictures/<stem>.svg at this size.\n")
    drawn = {row[0]: row for row in sheet}
    rows = [drawn.pop(row[0], row) for row in COMMITTED
            if row[0] in drawn or os.path.exists(os.path.join(OUT, row[0] + ".svg"))]
    rows += [row for row in sheet if row[0] in drawn]
    for stem, w, h, k, shows in rows:
        f.write("%s %d %d %s %s\n" % (stem, w, h, k, shows))
print(len(sheet), "pictures")

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
/ // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
/ // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
D // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
v // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
c // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
m // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
h // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
m // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
u // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
h // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
/ // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
/ // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
h // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
u // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
w // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
h // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
m // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
g // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
g // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
v // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
w // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
h // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
c // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
u // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
m // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
/ // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
/ // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
y // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
h // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
, // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
w // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
h // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
m // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
m // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
, // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
w // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
h // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
/ // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
/ // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
v // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
k // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
y // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
h // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
c // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
c // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
m // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
. // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
#// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
c // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
u // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
"    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
m // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
x // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
/ // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
P // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
S // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
. // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
h // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
"    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
#// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
c // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
u // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
< // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
c // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
b // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
> // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
#// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
c // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
u // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
< // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
g // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
> // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
x // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
"    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
C // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
"    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
L // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
L // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
V // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
M // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
F // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
u // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
z // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
z // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
T // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
O // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
I // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
u // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
( // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    c // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    u // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    8 // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    _ // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    * // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    , // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    z // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    _ // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    z // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 &&
         (profile.warnings.empty() ||
          profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
{ // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();

    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    c // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    o // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    n // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    s // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    t // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    s // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    t // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    d // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
g // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
x // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
(    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
p    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
_    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
c    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
<    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
c    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
     // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
c    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
h    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
*    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
>    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
(    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
)    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
,    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
     // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
z    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
)    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
; // Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
v // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
P // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
; // Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
g // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
; // Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
( // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    ! // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    v // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    : // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    : // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    P // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    S // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    : // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    : // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    ( // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        t // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        e // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        x // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        t // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        , // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        p // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        r // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        o // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        f // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        l // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        e // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        , // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        e // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        r // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        r // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        o // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        r // Counted bindings bring their warning, last.
        if (profile.bindings < 0 || (profile.bindings > 0 && (profile.warnings.empty() ||
                                                              profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
            std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
{ // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();

    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    f // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    ( // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        e // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        r // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        r // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        o // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        r // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        e // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        m // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        p // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        t // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        y // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        ( // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
                std::abort();) // Counted bindings bring their warning, last.
        if (profile.bindings < 0 || (profile.bindings > 0 && (profile.warnings.empty() ||
                                                              profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
            std::abort();) // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    s // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    t // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    d // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
b // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
( // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
; // Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
u // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
0 // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
; // Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
} // Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
(    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
p    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
l    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
.    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
.    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
m    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
p    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
y    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
(    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
)    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
     // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
|    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
|    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
     // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
p    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
l    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
.    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
.    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
z    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
(    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
)    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
     // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
>    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
     // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
6    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
4    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
     // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
|    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
|    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
     // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
p    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
l    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
.    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
.    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
(    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
'    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
/    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
'    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
)    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
     // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
!    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
=    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
     // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
i    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
g    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
p    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
s    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
)    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
b // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
( // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
; // Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
( // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    m // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    m // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    y // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    ( // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 && (profile.warnings.empty() ||
                                      profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) !=
                                          0))) std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    | // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    | // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    m // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    z // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    ( // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 && (profile.warnings.empty() ||
                                      profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) !=
                                          0))) std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    > // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    6 // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    4 // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
b // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
( // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
; // Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
( // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    v // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    K // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    y // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    < // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    0 // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    | // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    | // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    v // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    : // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    : // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    P // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    S // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    : // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    : // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    v // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    K // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    y // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    ( // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        p // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        r // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        o // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        f // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        l // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        e // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        v // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        e // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        r // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        s // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        o // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        n // Counted bindings bring their warning, last.
        if (profile.bindings < 0 || (profile.bindings > 0 && (profile.warnings.empty() ||
                                                              profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
            std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    ! // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    = // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    v // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    K // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    y // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
b // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
( // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
; // Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
( // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    k // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    ! // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    = // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    "    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    y // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    u // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    m // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    "    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    & // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    & // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    k // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    ! // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    = // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    "    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    c // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    k // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    "    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    & // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    & // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    k // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    ! // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    = // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    "    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    w // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    "    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    & // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    & // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    k // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    ! // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    = // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    "    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    "    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
b // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
( // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
; // Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
( // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    u // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    ! // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    = // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    "    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    "    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    & // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    & // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    u // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    ! // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    = // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    "    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    b // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    u // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    "    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    & // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    & // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    u // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    ! // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    = // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    "    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    "    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
b // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
( // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
; // Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
( // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    b // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    d // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    g // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    < // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    0 // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    | // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    | // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    ( // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        p // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        r // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        o // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        f // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        l // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        e // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        b // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        n // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        d // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        n // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        g // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        s // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        > // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        0 // Counted bindings bring their warning, last.
        if (profile.bindings < 0 || (profile.bindings > 0 && (profile.warnings.empty() ||
                                                              profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
            std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    = // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    = // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    f // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    l // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    w // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    g // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    s // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    m // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    p // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    y // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    ( // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 && (profile.warnings.empty() ||
                                      profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) !=
                                          0))) std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
{ // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();

    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    / // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    / // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    E // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    v // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    e // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    r // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    y // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    c // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    o // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    u // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    n // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    t // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    e // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    d // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    b // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    n // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    d // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    n // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    g // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    b // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    r // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    n // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    g // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    s // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    t // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    s // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    o // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    n // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    e // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    w // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    a // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    r // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    n // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    n // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    g // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    ( // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        a // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        d // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        e // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        m // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        o // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        t // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        e // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        d // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        s // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        t // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        a // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        t // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        u // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        s // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        m // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        a // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        y // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        a // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        d // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        d // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        a // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        n // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        o // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        t // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        h // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        e // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        r // Counted bindings bring their warning, last.
        if (profile.bindings < 0 || (profile.bindings > 0 && (profile.warnings.empty() ||
                                                              profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
            std::abort();) // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    . // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();

    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    f // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    ( // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        p // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        r // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        o // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        f // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        l // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        e // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        b // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        n // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        d // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        n // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        g // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        s // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        > // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        0 // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        | // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        | // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        p // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        r // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        o // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        f // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        l // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        e // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        w // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        a // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        r // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        n // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        n // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        g // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        s // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
            . // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        s // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        i // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        z // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        e // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        ( // Counted bindings bring their warning, last.
            if (profile.bindings < 0 ||
                (profile.bindings > 0 &&
                 (profile.warnings.empty() ||
                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
                std::abort();) // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        > // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
        1 // Counted bindings bring their warning, last.
        if (profile.bindings < 0 || (profile.bindings > 0 && (profile.warnings.empty() ||
                                                              profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
            std::abort();) // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
    s // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    t // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
    d // Counted bindings bring their warning, last.
        if (profile.bindings < 0 ||
            (profile.bindings > 0 &&
             (profile.warnings.empty() ||
              profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0))) std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
:    // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() || profile.warnings.back().rfind(
                                                                  std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
a // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
b // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
o // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
( // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();) // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
; // Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
} // Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
e // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
t // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
u // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
r // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
n // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
0 // Counted bindings bring their warning, last.
    if (profile.bindings < 0 ||
        (profile.bindings > 0 && (profile.warnings.empty() ||
                                  profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
        std::abort();
; // Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();
} // Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();

// Counted bindings bring their warning, last.
if (profile.bindings < 0 ||
    (profile.bindings > 0 &&
     (profile.warnings.empty() || profile.warnings.back().rfind(std::to_string(profile.bindings) + " wire", 0) != 0)))
    std::abort();

/*
 * Builds a pass phrase of five words and a four-digit number from 32-bit random draws. Randomness
 * comes in through a RandomSource, either the caller's or the operating system's, and draw_below
 * is the single place that calls it. That helper turns four bytes into a number and repeats until
 * the number lies under a limit, so that the later reduction to a word index or a four-digit
 * number stays even. generate_password writes the pieces straight into the storage of the
 * SecretText it returns, and the first failed draw ends it with an error instead of a password.
 * Nothing is shared between calls except the constant word table.
 */
#include "editors/cloud/account_password.hpp"


#include "platform/random.hpp"

namespace haldora::editors::cloud {

// The lambda captures nothing, so the returned source can be copied, stored and called later
// without keeping anything else alive.
RandomSource os_random_source() {
  return [](std::span<std::uint8_t> out) { return platform::random::fill_os_random(out); };
}

}  // namespace haldora::editors::cloud

namespace haldora::editors::cloud::account_password {
namespace {

// Values at or above these are drawn again: below them every word index and
// every four-digit number is hit equally often.
constexpr std::uint32_t kWordLimit = 0xFFFFFC00u;
// 2^32 is 429496 * 10000 + 7296. Without this limit the numbers 0 to 7295 would each come from
// 429497 draws and the rest from 429496. The 7296 values cut off cause a second draw less than
// twice in a million. The limit has to stay a multiple of 10000, the divisor used in
// generate_password.
constexpr std::uint32_t kNumberLimit = 0xFFFFE380u;  // 429496 * 10000

// Gives a value from 0 to limit - 1, each equally likely if the source is even. It does not reduce
// the value to a range: the caller does that, and the result is even only when limit is a multiple
// of the caller's range. A limit of 0 would never be satisfied.
std::expected<std::uint32_t, std::string> draw_below(const RandomSource& random, std::uint32_t limit) {
  // The number of tries is not bounded; the loop ends with an accepted value or a failing source.
  // A replacement source therefore has to give a value below the limit at some point: one that
  // fills every byte with 0xFF yields 4294967295, which both limits reject each time.
  for (;;) {
    std::array<std::uint8_t, 4> bytes{};
    // An empty std::function is tested first, because calling one throws std::bad_function_call.
    // An empty source and a failing one give the same fixed message; the source's own failure text
    // is dropped here.
    if (!random || !random(bytes)) return std::unexpected(std::string(kRandomUnavailable));
    // The first byte is the lowest, whatever the byte order of the machine, so a scripted source
    // gives the same phrase everywhere: bytes 01 02 00 00 become 513. Each byte is widened to 32
    // unsigned bits before its shift, since a plain byte would be promoted to signed int and a
    // high fourth byte would reach the sign bit.
    const std::uint32_t v = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                            static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    // Runs before the limit test, so the buffer is cleared for rejected draws as well as for the
    // accepted one.
    platform::key_store::wipe(bytes.data(), bytes.size());
    if (v < limit) return v;
  }
}

}  // namespace

// The position of a word is its index in the draw, and the alphabetical order is not relied on.
// The size is tied to kWordLimit and to the mask in generate_password, so all three change
// together. Fewer than 1024 entries would still compile and leave empty words at the end. A word
// longer than eight letters affects the reserve there.
const std::array<std::string_view, 1024> PASSWORD_WORDS = {
    "able", "acid", "acorn", "actor", "adapt", "admit", "adult", "advice", "afraid", "agent", "agree",
    "ahead", "aim", "air", "airport", "aisle", "alarm", "album", "alert", "alien", "alley", "allow", "almond",
    "alpha", "already", "also", "alter", "amber", "amount", "ample", "anchor", "angle", "animal", "ankle",
    "annual", "answer", "ant", "antenna", "anvil", "apple", "april", "apron", "arch", "arctic", "arena",
    "argue", "arm", "armor", "army", "arrow", "art", "artist", "ask", "aspect", "atlas", "atom", "attic",
    "audio", "august", "aunt", "auto", "autumn", "avocado", "awake", "award", "axis", "baby", "bacon",
    "badge", "bag", "baker", "bakery", "balance", "balcony", "ball", "balloon", "bamboo", "banana", "band",
    "banjo", "bank", "bark", "barn", "barrel", "basic", "basin", "basket", "bat", "bay", "beach", "beacon",
    "beam", "bean", "bear", "beard", "beaver", "bed", "bee", "beef", "bell", "belt", "bench", "berry",
    "bicycle", "bike", "birch", "bird", "biscuit", "bishop", "black", "blade", "blank", "blanket", "blend",
    "blender", "block", "bloom", "blossom", "blue", "bluebird", "board", "boat", "body", "boil", "bold",
    "bolt", "bone", "bonnet", "bonus", "book", "boot", "border", "bottle", "bounce", "bowl", "box", "boxer",
    "brain", "brass", "brave", "bread", "breeze", "brick", "bridge", "brief", "bright", "broccoli", "bronze",
    "brook", "broom", "brother", "brown", "brush", "bubble", "bucket", "buckle", "budget", "buffalo", "build",
    "bulb", "bundle", "bunny", "burger", "butter", "button", "buyer", "cabbage", "cabin", "cable", "cactus",
    "cafe", "cake", "calendar", "calf", "calm", "camel", "camera", "camp", "canal", "canary", "candle",
    "candy", "canoe", "canopy", "canvas", "canyon", "cape", "capsule", "car", "caravan", "carbon", "card",
    "cargo", "carol", "carpet", "carrot", "cart", "castle", "cat", "catalog", "cattle", "cave", "cedar",
    "ceiling", "celery", "cell", "cement", "cereal", "chain", "chair", "chalk", "charge", "chart", "chase",
    "cheese", "cherry", "chess", "chest", "chicken", "chief", "child", "chili", "chimney", "chip", "choice",
    "chord", "chorus", "cider", "cinema", "circle", "citrus", "city", "civil", "claim", "class", "clay",
    "clean", "clerk", "clever", "cliff", "climb", "cloak", "clock", "cloth", "cloud", "clover", "clown",
    "coach", "coast", "coat", "cobalt", "cobbler", "cobra", "cocoa", "coconut", "code", "coffee", "coin",
    "comb", "comet", "comfort", "compass", "concert", "cook", "cookie", "cool", "coral", "corn", "cosmos",
    "cotton", "couch", "country", "cousin", "cover", "cow", "crab", "cradle", "crane", "crater", "crayon",
    "cream", "credit", "crest", "crew", "cricket", "crisp", "crop", "crown", "crumb", "crystal", "cube",
    "cup", "curtain", "curve", "cushion", "cycle", "dairy", "daisy", "dance", "danger", "daring", "dart",
    "dawn", "deal", "debate", "decade", "deep", "deer", "degree", "delta", "denim", "dentist", "depot",
    "depth", "desert", "desk", "detail", "dial", "diamond", "diary", "diesel", "diner", "dinghy", "dinner",
    "dinosaur", "dish", "ditch", "divide", "dock", "doctor", "dog", "dollar", "dolphin", "domain", "dome",
    "donkey", "door", "double", "dough", "dove", "dozen", "draft", "dragon", "drama", "draw", "drawer",
    "dream", "dress", "drift", "drill", "drink", "drum", "duck", "dune", "dust", "duty", "dwarf", "eagle",
    "early", "earth", "easel", "east", "easy", "echo", "eclipse", "edge", "edit", "eel", "effort", "egg",
    "eight", "elbow", "elder", "eleven", "elk", "elm", "ember", "emerald", "empty", "energy", "engine",
    "enjoy", "enough", "entry", "envelope", "epic", "equal", "era", "errand", "escape", "essay", "estate",
    "even", "evening", "event", "exact", "exit", "expert", "extra", "eye", "fable", "fabric", "face",
    "factor", "fair", "fairy", "falcon", "fame", "family", "famous", "fan", "farm", "fashion", "father",
    "fault", "feast", "feather", "fence", "fern", "ferry", "festival", "fever", "fiber", "field", "fig",
    "file", "film", "filter", "fine", "finger", "fire", "firefly", "firm", "fish", "five", "flag", "flame",
    "flash", "flavor", "fleet", "flight", "flint", "flock", "floor", "flora", "flower", "flute", "foam",
    "focus", "fog", "folder", "font", "food", "foot", "forest", "forge", "fork", "fort", "forum", "fossil",
    "four", "fox", "frame", "free", "fresh", "friend", "frog", "frost", "fruit", "fuel", "funnel", "fur",
    "future", "gadget", "gain", "galaxy", "gallery", "game", "garage", "garden", "garlic", "garnet", "gate",
    "gazelle", "gear", "gecko", "gem", "genius", "gentle", "ghost", "giant", "gift", "ginger", "giraffe",
    "glacier", "glad", "glass", "glaze", "gleam", "glen", "glide", "globe", "glove", "glow", "glue", "goal",
    "goat", "goblet", "gold", "golf", "good", "goose", "gorilla", "gown", "grace", "grain", "grand", "grape",
    "graph", "grass", "gravel", "green", "grid", "grill", "grin", "grocery", "group", "grove", "guard",
    "guest", "guide", "guitar", "gull", "gym", "habit", "hail", "hair", "half", "hall", "halo", "hammer",
    "hamster", "hand", "harbor", "harp", "harvest", "hat", "haven", "hawk", "hazel", "health", "heart",
    "heat", "heavy", "hedge", "helmet", "hen", "herb", "hermit", "hero", "heron", "hike", "hill", "hinge",
    "hive", "hobby", "hockey", "home", "honey", "hood", "hook", "hope", "horizon", "horn", "horse", "host",
    "hotel", "hour", "house", "huge", "humble", "humid", "humor", "hunter", "hurry", "husky", "hut", "ice",
    "icicle", "icon", "idea", "igloo", "image", "impact", "inch", "index", "indoor", "infant", "ink", "inlet",
    "input", "insect", "iris", "iron", "island", "item", "ivory", "ivy", "jacket", "jade", "jaguar", "jam",
    "jar", "jasmine", "jazz", "jeans", "jeep", "jelly", "jewel", "jigsaw", "job", "jockey", "join", "joint",
    "joke", "jolly", "journal", "journey", "judge", "juice", "juicy", "july", "jumbo", "jump", "jungle",
    "junior", "jury", "kale", "karma", "kayak", "keen", "kelp", "kennel", "kernel", "kettle", "key", "kidney",
    "kind", "king", "kiosk", "kit", "kitchen", "kite", "kitten", "kiwi", "knee", "knife", "knit", "knot",
    "koala", "label", "lace", "ladder", "lady", "lagoon", "lake", "lamb", "lamp", "lane", "lantern", "laptop",
    "large", "laser", "latch", "later", "laugh", "lava", "lawn", "layer", "leader", "leaf", "lemon", "lens",
    "leopard", "letter", "lettuce", "level", "lever", "library", "life", "lift", "light", "lily", "limb",
    "lime", "line", "linen", "linger", "link", "lion", "liquid", "list", "little", "lizard", "llama", "loaf",
    "lobster", "local", "lock", "locker", "locket", "lodge", "logic", "loop", "lotus", "loud", "loyal",
    "lucky", "lumber", "lunar", "lunch", "lyric", "machine", "magnet", "mail", "mailbox", "major", "mammal",
    "mango", "manor", "maple", "marble", "march", "margin", "marina", "market", "marsh", "mask", "math",
    "meadow", "meal", "medal", "melody", "melon", "member", "memory", "mentor", "menu", "mercury", "merit",
    "mermaid", "merry", "metal", "meteor", "method", "metro", "middle", "midnight", "mile", "milk", "mineral",
    "mint", "minute", "mirror", "mist", "mitten", "mixer", "moat", "mocha", "model", "modern", "moment",
    "monkey", "month", "mood", "moon", "moose", "morning", "mosaic", "moss", "motel", "motor", "mound",
    "mountain", "mouse", "muffin", "mug", "mural", "museum", "music", "mustard", "myth", "nail", "name",
    "napkin", "narrow", "nation", "native", "nature", "navy", "nearby", "neck", "nectar", "needle", "nephew",
    "nerve", "nest", "net", "network", "never", "news", "newt", "nice", "nickel", "night", "noble", "noodle",
    "noon", "north", "nose", "note", "notice", "novel", "number", "nurse", "nutmeg", "nylon", "oak", "oasis",
    "oat", "object", "ocean", "octave", "octopus", "office", "olive", "omega", "onion", "opal", "open",
    "opera", "option", "orange", "orbit", "orchard", "orchid", "order", "organ", "origin", "otter", "outdoor",
    "outer", "oval", "oven", "owl", "owner", "oxygen", "oyster", "paddle", "page", "paint", "pair", "palace",
    "palm", "pancake", "panda", "panel", "paper", "parade", "parcel", "parent", "park", "parrot", "parsley",
    "party", "past", "pasta", "pastel", "path", "patio", "peach", "peacock", "peak", "peanut", "pear",
    "pearl", "pebble", "pedal", "pelican", "pencil", "penguin", "penny", "pepper", "petal", "photo", "piano",
    "picnic", "piece", "pig", "pigeon", "pillar", "pillow", "pilot", "pine", "pink", "pioneer", "pipe",
    "pirate", "pizza", "plan", "planet", "plant", "plate", "plaza", "plot", "plum", "plume", "plus", "pocket",
    "poem", "poet", "polar", "pole", "pond", "pony", "pool", "poppy", "porch", "port", "portal", "post",
    "potato", "pouch", "powder", "prairie", "press", "pretzel", "pride", "printer", "prism", "prize", "prose",
    "proud", "puffin", "pulse", "pump", "pumpkin", "puppy", "pure", "purple", "puzzle", "pyramid", "quail",
    "quake", "quarter", "quartz", "queen", "quest", "quick", "quiet", "quill", "quilt", "quiz", "quota",
    "quote", "rabbit", "raccoon", "race", "radar", "radio", "radish", "raft", "rail", "rain", "rainbow",
    "raisin", "rake", "rally", "ramp", "ranch", "random", "range", "rapid", "raven", "razor", "ready",
    "realm", "recipe", "record", "reed", "reef", "region", "relax", "relay", "remote", "rescue", "reward",
    "rhythm", "ribbon", "rice", "ridge", "rifle", "ring", "rink", "ripple", "river", "road", "roast", "robe",
    "robin", "robot", "rock", "rocket", "rocky", "rodeo", "role", "roll", "roof", "rookie", "rooster", "root",
    "rope", "rose", "rotate",
};

// A run takes at least six draws of four bytes, the words first and the number last, and a
// rejected draw adds four more bytes. Five words at ten bits each and one of 10000 numbers give
// about 63 bits. Words are drawn independently, so the same one may appear twice.
std::expected<SecretText, std::string> generate_password(const RandomSource& random) {
  SecretText password;
  // A reference into the result itself, so the phrase is assembled in place and no ordinary string
  // ever holds it.
  SecretText::Storage& out = password.storage();
  // With words of up to eight letters the longest phrase is 5 * 8 letters, 5 hyphens and 4 digits,
  // 49 characters in all.
  out.reserve(64);  // the longest password fits, so the buffer never moves
  for (int i = 0; i < 5; ++i) {
    auto v = draw_below(random, kWordLimit);
    // Only the error text goes back to the caller; the words gathered so far end with the local
    // password.
    if (!v) return std::unexpected(std::move(v.error()));
    // The mask keeps the low ten bits, the same as % 1024, so the index cannot pass 1023. A draw
    // of 1025 gives index 1, "acid". Each index is reached by 4194303 of the accepted values,
    // because kWordLimit is a multiple of 1024.
    out.append(PASSWORD_WORDS[*v & 0x3FFu]);
    // Added after the fifth word too, where it separates the words from the number.
    out.push_back('-');
  }
  auto v = draw_below(random, kNumberLimit);
  if (!v) return std::unexpected(std::move(v.error()));
  const std::uint32_t number = *v % 10000;
  // Each digit is taken by position so that leading zeros stay: a draw of 10042 leaves 42, which
  // is written as 0042. The phrase thus always ends in exactly four digits.
  const char digits[4] = {static_cast<char>('0' + number / 1000), static_cast<char>('0' + number / 100 % 10),
                          static_cast<char>('0' + number / 10 % 10), static_cast<char>('0' + number % 10)};
  // The array has no terminating zero, so the length is passed along.
  out.append(digits, 4);
  return password;
}

// The temporary source lives until the call returns, which is long enough because the other
// overload uses it only while running.
std::expected<SecretText, std::string> generate_password() { return generate_password(os_random_source()); }

}  // namespace haldora::editors::cloud::account_password

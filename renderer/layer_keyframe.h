#pragma once

namespace renderer {

// One keyframe of a compositor track: the 2D matrix (a point maps to a·x + c·y + e,
// b·x + d·y + f), the progress along the track (0 to 1) and the opacity.
struct LayerKeyframe {
    float a { 1 };
    float b { 0 };
    float c { 0 };
    float d { 1 };
    float e { 0 };
    float f { 0 };
    float offset { 0 };
    float opacity { 1 };

    bool operator==(LayerKeyframe const&) const = default;
};

}

#pragma once

namespace palomir {

// The system symbols the pages name, one value per name ("video.slash" is VideoSlash). Each has a
// drawing in Symbols; a value without one is a switch warning, not a blank on screen.
enum class Symbol {
    XMark, // "xmark"
    ExclamationmarkTriangleFill, // "exclamationmark.triangle.fill"
    VideoSlash, // "video.slash"
    CheckmarkCircleFill, // "checkmark.circle.fill"
    SquareGrid2x2, // "square.grid.2x2"
    RecordCircle, // "record.circle"
    StopFill, // "stop.fill"
    ExclamationmarkOctagonFill, // "exclamationmark.octagon.fill"
    ArrowDownCircle, // "arrow.down.circle"
    Trash, // "trash"
    Internaldrive, // "internaldrive"
    Pencil, // "pencil"
    MinusCircleFill, // "minus.circle.fill"
    XmarkCircleFill, // "xmark.circle.fill"
    Link, // "link"
    ArrowDownRightAndArrowUpLeft, // "arrow.down.right.and.arrow.up.left"
    ArrowUpLeftAndArrowDownRight, // "arrow.up.left.and.arrow.down.right"
    ArrowTriangle2Circlepath, // "arrow.triangle.2.circlepath"
    CircleFill, // "circle.fill"
    Headphones, // "headphones"
    RectangleOnRectangleSlash, // "rectangle.on.rectangle.slash"
    ExclamationmarkTriangle, // "exclamationmark.triangle"
    ChevronUp, // "chevron.up"
    ChevronDown, // "chevron.down"
    MinusMagnifyingglass, // "minus.magnifyingglass"
    PlusMagnifyingglass, // "plus.magnifyingglass"
    AntennaRadiowavesLeftAndRightSlash, // "antenna.radiowaves.left.and.right.slash"
    TvSlash, // "tv.slash"
    PencilCircleFill, // "pencil.circle.fill"
    Key, // "key"
    ArrowLeft, // "arrow.left"
    Photo, // "photo"
    RectangleConnectedToLineBelow, // "rectangle.connected.to.line.below"
    AntennaRadiowavesLeftAndRight, // "antenna.radiowaves.left.and.right"
    QuestionmarkSquareDashed, // "questionmark.square.dashed"
    GamecontrollerFill, // "gamecontroller.fill"
    FilmStack, // "film.stack"
    PhotoBadgePlus, // "photo.badge.plus"
};

} // namespace palomir

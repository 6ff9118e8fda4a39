// The extension module velmora._velmora: the console's core for Python.
// The package (python/velmora/__init__.py) builds the user's classes on
// it; here only what must be C++: the decoder, the capture reader and the
// instrument with its waits. Every call that may wait or read a file
// releases the interpreter's lock; a wait is cut into slices so that
// Ctrl-C reaches the script within a tenth of a second.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CaptureReports.h"
#include "ScriptInstrument.h"
#include "session/CaptureDecoder.h"
#include "session/DecodeJson.h"

namespace py = pybind11;

namespace {

using Clock = std::chrono::steady_clock;

// How long one slice of a wait may be before signals are looked at.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);

// A text of the console or the line as Python str: its bytes as Latin-1,
// as the console shows them.
py::str Latin1(std::string_view text)
{
    PyObject* object = PyUnicode_DecodeLatin1(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    if (object == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(object);
}

// The posted text without its final CR LF: one line as a script prints it.
std::string WithoutLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The dtype of ReportRecord, fields named as the package documents them.
py::dtype ReportDtype()
{
    py::dict layout;
    layout["names"] = py::make_tuple("time", "values", "seq", "aux");
    layout["formats"] = py::make_tuple("<f8", "(16,)<f8", "u1", "(16,)u1");
    layout["offsets"] = py::make_tuple(offsetof(ReportRecord, time), offsetof(ReportRecord, value),
                                     offsetof(ReportRecord, seq), offsetof(ReportRecord, aux));
    layout["itemsize"] = sizeof(ReportRecord);
    return py::dtype::from_args(layout);
}

// The rows as a numpy array that owns them (no copy).
py::array RowsArray(std::vector<ReportRecord>&& rows)
{
    auto* held = new std::vector<ReportRecord>(std::move(rows));
    py::capsule owner(held, [](void* pointer) { delete static_cast<std::vector<ReportRecord>*>(pointer); });
    const py::ssize_t count = static_cast<py::ssize_t>(held->size());
    static ReportRecord none{};
    void* data = held->empty() ? static_cast<void*>(&none) : static_cast<void*>(held->data());
    return py::array(ReportDtype(), {count}, {static_cast<py::ssize_t>(sizeof(ReportRecord))}, data, owner);
}

ReportRecord RecordOf(const ValueRow& row)
{
    ReportRecord record{};
    record.time = row.time;
    std::copy(row.values.begin(), row.values.end(), std::begin(record.value));
    record.seq = row.seq;
    std::copy(row.aux.begin(), row.aux.end(), std::begin(record.aux));
    return record;
}

// decode: the objects of velmora-cli decode --json, made here as Python
// objects: {"pane": ..., "text": ...} for every text posted (the text's
// bytes as Latin-1, as the CLI's JSON string gives them back), then the
// readings' and the health's lines for the package to read with json.loads.
// The bytes are decoded a slice at a time with the interpreter's lock
// released; the slice's texts, kept compactly, then become objects with it
// held. (Made by way of JSON text and json.loads, a 100 MB capture took
// three times as long as velmora-cli itself.)
py::tuple DecodeObjects(const py::bytes& data, int chunk, bool health)
{
    if (chunk < 1 || chunk > CaptureDecoder::MAX_READ)
        throw py::value_error("chunk must be a number from 1 to 8, not " + std::to_string(chunk));
    char* buffer = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(data.ptr(), &buffer, &size) != 0)
        throw py::error_already_set();
    const auto* begin = reinterpret_cast<const std::uint8_t*>(buffer);
    const std::size_t total = static_cast<std::size_t>(size);

    struct Posted {
        Pane pane;
        std::size_t at;
        std::size_t length;
    };
    std::vector<Posted> posted;
    std::string texts;
    CaptureDecoder decoder(
        [&](Pane pane, const CString& text) {
            if (text.IsEmpty())
                return;
            posted.push_back({pane, texts.size(), text.View().size()});
            texts.append(text.View());
        },
        health);

    const py::str paneKey("pane"), textKey("text");
    const py::str paneNames[] = {py::str(PaneName(Pane::Messages)), py::str(PaneName(Pane::ComResp)),
                                 py::str(PaneName(Pane::Comments))};
    py::list objects;
    const std::size_t step = static_cast<std::size_t>(chunk);
    const std::size_t slice = step * 65536;  // whole reads: a slice ends where a read ends
    for (std::size_t at = 0; at < total;) {
        const std::size_t end = std::min(total, at + slice);
        {
            py::gil_scoped_release release;
            for (; at < end; at += step)
                decoder.Read(begin + at, static_cast<int>(std::min(step, end - at)));
        }
        for (const Posted& text : posted) {
            PyObject* const paneName = paneNames[static_cast<int>(text.pane)].ptr();
            PyObject* object = PyDict_New();
            PyObject* value = PyUnicode_DecodeLatin1(texts.data() + text.at, static_cast<Py_ssize_t>(text.length),
                                                     nullptr);
            const bool made = object != nullptr && value != nullptr &&
                              PyDict_SetItem(object, paneKey.ptr(), paneName) == 0 &&
                              PyDict_SetItem(object, textKey.ptr(), value) == 0 &&
                              PyList_Append(objects.ptr(), object) == 0;
            Py_XDECREF(value);
            Py_XDECREF(object);
            if (!made)
                throw py::error_already_set();
        }
        posted.clear();
        texts.clear();
    }
    std::array<std::string_view, 16> read, stdev;
    for (std::size_t i = 0; i < 16; ++i) {
        read[i] = decoder.ReadTexts()[i].View();
        stdev[i] = decoder.StdevTexts()[i].View();
    }
    std::vector<std::string> closing{ReadingsJson(read, stdev)};
    if (health)
        closing.push_back(HealthObjectJson(decoder.Health(), false));
    return py::make_tuple(objects, closing);
}

// read_capture / read_recording: the reports of one capture or of the
// pieces of a recording, with what was wrong on the way.
py::tuple ReadCaptures(const std::vector<std::string>& paths, bool useTimes, int chunk, bool exactReads)
{
    std::vector<ReportRecord> rows;
    CaptureNotes notes;
    std::string error;
    bool ok = true;
    {
        py::gil_scoped_release release;
        // About one 16-channel report per 134 bytes of capture: room for
        // all pieces at once, so the rows are not moved piece by piece.
        std::uintmax_t bytes = 0;
        for (const std::string& path : paths) {
            std::error_code code;
            const std::uintmax_t size = std::filesystem::file_size(path, code);
            bytes += code ? 0 : size;
        }
        rows.reserve(static_cast<std::size_t>(bytes / 134 + 16));
        for (const std::string& path : paths) {
            if (!ReadCaptureReports(path, useTimes, chunk, exactReads, rows, notes, error)) {
                ok = false;
                break;
            }
        }
    }
    if (!ok)
        throw py::value_error(error);
    return py::make_tuple(RowsArray(std::move(rows)), notes.warnings);
}

std::vector<std::string> Pieces(const std::string& folder, int port)
{
    std::vector<std::string> captures;
    std::string error;
    if (!RecordingPieces(folder, port, captures, error))
        throw py::value_error(error);
    return captures;
}

// An answer as the package's Response takes it: kind, data, text, and the
// report's row for a value report.
py::tuple AnswerTuple(const Answer& answer)
{
    py::object report = py::none();
    if (answer.kind == 'V')
        report = RowsArray({RecordOf(answer.report)});
    return py::make_tuple(std::string(1, answer.kind), py::bytes(answer.data), Latin1(WithoutLineEnd(answer.text)),
                          report);
}

py::object AwaitAnswer(ScriptInstrument& instrument, const ScriptInstrument::Pending& pending, double seconds)
{
    const Clock::time_point until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        std::optional<Answer> answer;
        {
            py::gil_scoped_release release;
            answer = instrument.Await(pending, std::min(until, Clock::now() + kWaitSlice));
        }
        if (answer)
            return AnswerTuple(*answer);
        if (Clock::now() >= until || instrument.IsClosed())
            return py::none();
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
    }
}

// Up to `most` value reports of the stream as rows, waiting up to seconds
// (None: until one comes) for the first; and the stream's dropped count.
py::tuple TakeValues(ScriptInstrument& instrument, int stream, std::size_t most, std::optional<double> seconds)
{
    const Clock::time_point until =
        seconds ? Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*seconds))
                : Clock::time_point::max();
    std::vector<ValueRow> rows;
    std::uint64_t dropped = 0;
    for (;;) {
        {
            py::gil_scoped_release release;
            dropped = instrument.Follower().TakeValues(stream, rows, most, std::min(until, Clock::now() + kWaitSlice));
        }
        if (!rows.empty() || Clock::now() >= until || instrument.IsClosed())
            break;
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
    }
    std::vector<ReportRecord> records;
    records.reserve(rows.size());
    for (const ValueRow& row : rows)
        records.push_back(RecordOf(row));
    return py::make_tuple(RowsArray(std::move(records)), dropped);
}

py::dict RecordingDict(const RecordingStatus& status)
{
    py::dict out;
    out["recording"] = status.recording;
    out["folder"] = status.directory;
    out["metadata"] = status.metadataPath;
    out["failure"] = status.failure;
    return out;
}

}  // namespace

PYBIND11_MODULE(_velmora, m)
{
    m.doc() = "The console's core for velmora (use the velmora package)";

    py::register_exception<PortOpenError>(m, "PortError", PyExc_OSError);
    py::register_exception<LineError>(m, "LineError", PyExc_RuntimeError);

    m.def("decode_objects", &DecodeObjects, py::arg("data"), py::arg("chunk") = 8, py::arg("health") = false);
    m.def("read_captures", &ReadCaptures, py::arg("paths"), py::arg("use_times"), py::arg("chunk"),
          py::arg("exact_reads") = false);
    m.def("recording_pieces", &Pieces, py::arg("folder"), py::arg("port") = 0);
    m.def("report_dtype", &ReportDtype);

    py::enum_<::Command>(m, "Command")
        .value("Hello", ::Command::Hello)
        .value("Trigger", ::Command::Trigger)
        .value("Setup", ::Command::Setup)
        .value("GetRdg", ::Command::GetRdg)
        .value("Single", ::Command::Single)
        .value("Cntns", ::Command::Cntns)
        .value("Conv", ::Command::Conv)
        .value("Rate", ::Command::Rate)
        .value("Perid", ::Command::Perid);

    py::class_<ScriptInstrument::Pending>(m, "Pending").def_readonly("what", &ScriptInstrument::Pending::what);

    py::class_<ScriptInstrument>(m, "Instrument")
        .def(py::init([](int port, bool reconnect, const std::string& program) {
                 py::gil_scoped_release release;
                 return std::make_unique<ScriptInstrument>(port, reconnect, program);
             }),
             py::arg("port"), py::arg("reconnect") = false, py::arg("program") = "velmora-python")
        .def("close", &ScriptInstrument::Close, py::call_guard<py::gil_scoped_release>())
        .def_property_readonly("closed", &ScriptInstrument::IsClosed)
        .def_property_readonly("port", &ScriptInstrument::Port)
        .def("send", &ScriptInstrument::SendCommand, py::arg("command"), py::arg("first") = "",
             py::arg("second") = "", py::call_guard<py::gil_scoped_release>())
        .def("send_general", &ScriptInstrument::SendGeneral, py::arg("letter"), py::arg("params"),
             py::call_guard<py::gil_scoped_release>())
        .def("await_answer", &AwaitAnswer, py::arg("pending"), py::arg("seconds"))
        .def("timeout_text", &ScriptInstrument::TimeoutText, py::call_guard<py::gil_scoped_release>())
        .def("open_stream",
             [](ScriptInstrument& self, std::size_t capacity) { return self.Follower().OpenStream(capacity); })
        .def("close_stream", [](ScriptInstrument& self, int stream) { self.Follower().CloseStream(stream); })
        .def("take_values", &TakeValues, py::arg("stream"), py::arg("most"), py::arg("seconds"))
        .def("waits",
             [](ScriptInstrument& self) {
                 py::list out;
                 for (const LineWait& wait : self.Follower().Waits())
                     out.append(py::make_tuple(wait.lost, wait.returned));
                 return out;
             })
        .def("readings",
             [](ScriptInstrument& self) {
                 ReadingTable table;
                 {
                     py::gil_scoped_release release;
                     table = self.Readings();
                 }
                 py::list read, stdev;
                 for (std::size_t i = 0; i < table.read.size(); ++i) {
                     read.append(Latin1(table.read[i]));
                     stdev.append(Latin1(table.stdev[i]));
                 }
                 return py::make_tuple(read, stdev);
             })
        .def("health_json", &ScriptInstrument::HealthJson, py::call_guard<py::gil_scoped_release>())
        .def("connection",
             [](ScriptInstrument& self) {
                 ConnectionStatus status;
                 {
                     py::gil_scoped_release release;
                     status = self.Connection();
                 }
                 return ConnectionText(status);
             })
        .def("status_parts", &ScriptInstrument::StatusParts, py::call_guard<py::gil_scoped_release>())
        .def("start_recording",
             [](ScriptInstrument& self, const std::string& folder, const std::string& rotate) {
                 RecordingStatus status;
                 {
                     py::gil_scoped_release release;
                     status = self.StartRecording(folder, rotate);
                 }
                 return RecordingDict(status);
             })
        .def("stop_recording",
             [](ScriptInstrument& self) {
                 RecordingStatus status;
                 {
                     py::gil_scoped_release release;
                     status = self.StopRecording();
                 }
                 return RecordingDict(status);
             })
        .def("recording", [](ScriptInstrument& self) {
            RecordingStatus status;
            {
                py::gil_scoped_release release;
                status = self.Recording();
            }
            return RecordingDict(status);
        });
}

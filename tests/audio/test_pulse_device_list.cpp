// How the sound server's cards, sources and sinks become recording devices
// and inputs (no server needed).
#include "audio/AudioBackend.h"
#include "audio/PulseDeviceList.h"

#include <QTest>
#include <algorithm>

using namespace audio;

namespace {

// Checks how arrangeDevices turns a ServerSnapshot of cards, sinks and sources into an ordered
// list of RecordingDevice, and how keepPositions carries an earlier order into a later
// arrangement. The helpers build snapshots by hand, so no sound server is needed. Cards, sources
// and sinks are linked only by index fields: a source's card and monitorOfSink fields refer to a
// card or sink index, and kNoIndex means no link. findDevice is checked only by the position it
// returns for a key, with -1 when the key is missing.
ServerSource source(std::uint32_t index, const std::string &name, std::uint32_t card,
                    std::vector<ServerPort> ports = {}, std::uint32_t monitorOf = kNoIndex)
{
    ServerSource s;
    s.index = index;
    s.name = name;
    s.description = "Desc " + name;
    s.driver = "drv";
    s.card = card;
    s.monitorOfSink = monitorOf;
    s.ports = std::move(ports);
    s.volume = 0.5f;
    s.channels = 2;
    return s;
}

// The monitor source's name is the sink name plus ".monitor", so "vsink" gives "vsink.monitor",
// which is the name laptop gives to the source that monitors sink 1.
ServerSink sink(std::uint32_t index, const std::string &name, std::uint32_t card)
{
    ServerSink s;
    s.index = index;
    s.name = name;
    s.description = "Desc " + name;
    s.card = card;
    s.monitorSource = name + ".monitor";
    return s;
}

// A laptop: one card with a microphone source (two ports) and a speaker sink,
// plus a virtual null sink and a lone sine source.
ServerSnapshot laptop(const std::string &defaultSource)
{
    ServerSnapshot s;
    s.defaultSource = defaultSource;
    // The card has index 0, and every sink or source whose card field is 0 is grouped under it.
    s.cards.push_back({0, "alsa_card.pci", "Built-in Audio", "module-alsa-card.c"});
    s.sinks.push_back(sink(0, "alsa_output.pci", 0));
    s.sinks.push_back(sink(1, "vsink", kNoIndex));
    // The final 0 is monitorOfSink and points at sink 0, so this monitor becomes an input of the
    // card after its ports.
    s.sources.push_back(source(0, "alsa_output.pci.monitor", 0, {}, 0));
    s.sources.push_back(source(1, "alsa_input.pci", 0,
                               {{"analog-input-mic", "Microphone"}, {"analog-input-linein", "Line In"}}));
    // This source monitors sink 1, the null sink, which has no card, so its device is keyed
    // "sink:vsink" and not keyed by the source's name.
    s.sources.push_back(source(2, "vsink.monitor", kNoIndex, {}, 1));
    // This source has no card and monitors no sink, so it becomes its own "source:" device.
    s.sources.push_back(source(3, "sine_input", kNoIndex));
    return s;
}

} // namespace

class TestPulseDeviceList : public QObject {
    Q_OBJECT
private slots:
    // Three devices are expected: the card, the sine source and the null sink. The card has three
    // inputs because each of the mic source's two ports becomes one input named by its
    // description, and the monitor source is added after them.
    void cardHoldsPortsThenMonitors()
    {
        const auto devices = arrangeDevices(laptop("alsa_input.pci"));
        QCOMPARE(devices.size(), std::size_t(3));
        const RecordingDevice &card = devices[0];
        QCOMPARE(card.name, std::string("Built-in Audio"));
        QCOMPARE(card.driver, std::string("module-alsa-card.c"));
        QCOMPARE(card.inputs.size(), std::size_t(3));
        QCOMPARE(card.inputs[0].name, std::string("Microphone"));
        QCOMPARE(card.inputs[0].port, std::string("analog-input-mic"));
        QCOMPARE(card.inputs[1].name, std::string("Line In"));
        QCOMPARE(inputType(card.inputs[1].flags()), kInputTypeLine);
        QCOMPARE(card.inputs[2].source, std::string("alsa_output.pci.monitor"));
        QCOMPARE(inputType(card.inputs[2].flags()), kInputTypeWaveMix);
    }

    // Without a card, a source becomes a line input under its own key. A sink becomes a device
    // named by its description, and its single input is the monitor source, which carries the 0.5
    // volume set by the source helper.
    void loneSourcesAndSinksAreDevices()
    {
        const auto devices = arrangeDevices(laptop("alsa_input.pci"));
        QCOMPARE(devices[1].key, std::string("source:sine_input"));
        QCOMPARE(devices[1].inputs.size(), std::size_t(1));
        QCOMPARE(inputType(devices[1].inputs[0].flags()), kInputTypeLine);
        QCOMPARE(devices[2].key, std::string("sink:vsink"));
        QCOMPARE(devices[2].name, std::string("Desc vsink"));
        QCOMPARE(devices[2].inputs.size(), std::size_t(1));
        QCOMPARE(devices[2].inputs[0].source, std::string("vsink.monitor"));
        QVERIFY(devices[2].inputs[0].monitor);
        QCOMPARE(devices[2].inputs[0].volume, 0.5f);
    }

    // The device that holds the default source moves to the front and the others keep their order.
    // An unknown name such as "gone" leaves the order unchanged.
    void defaultSourceDeviceComesFirst_data()
    {
        QTest::addColumn<QString>("defaultSource");
        QTest::addColumn<QString>("firstKey");
        QTest::addColumn<QString>("secondKey");
        QTest::newRow("card mic") << "alsa_input.pci" << "card:alsa_card.pci" << "source:sine_input";
        QTest::newRow("card monitor") << "alsa_output.pci.monitor" << "card:alsa_card.pci"
                                      << "source:sine_input";
        QTest::newRow("sine") << "sine_input" << "source:sine_input" << "card:alsa_card.pci";
        QTest::newRow("null sink monitor") << "vsink.monitor" << "sink:vsink" << "card:alsa_card.pci";
        QTest::newRow("unknown") << "gone" << "card:alsa_card.pci" << "source:sine_input";
    }
    // findDevice must report the second key at position 1, so it agrees with the order that was
    // arranged.
    void defaultSourceDeviceComesFirst()
    {
        QFETCH(QString, defaultSource);
        QFETCH(QString, firstKey);
        QFETCH(QString, secondKey);
        const auto devices = arrangeDevices(laptop(defaultSource.toStdString()));
        QCOMPARE(devices.size(), std::size_t(3));
        QCOMPARE(QString::fromStdString(devices[0].key), firstKey);
        QCOMPARE(QString::fromStdString(devices[1].key), secondKey);
        QCOMPARE(findDevice(devices, secondKey.toStdString()), 1);
    }

    // The sources and sinks are reversed and usb_mic is given index 9. The expected order is still
    // card, sine (index 3), usb_mic (index 9), then the sink device last. This shows that ordering
    // follows server indexes and not list order.
    void orderFollowsServerIndexNotArrival()
    {
        ServerSnapshot s = laptop("");
        std::reverse(s.sources.begin(), s.sources.end());
        std::reverse(s.sinks.begin(), s.sinks.end());
        s.sources.push_back(source(9, "usb_mic", kNoIndex));
        const auto devices = arrangeDevices(s);
        QCOMPARE(devices.size(), std::size_t(4));
        QCOMPARE(devices[1].key, std::string("source:sine_input"));
        QCOMPARE(devices[2].key, std::string("source:usb_mic"));
        QCOMPARE(devices[3].key, std::string("sink:vsink"));
        QCOMPARE(devices[0].inputs[0].name, std::string("Microphone"));
    }

    // Card 7 is not in cards, so bt_mic does not join any card and stands alone as a "source:"
    // device.
    void sourceOfUnknownCardStandsAlone()
    {
        ServerSnapshot s;
        s.sources.push_back(source(4, "bt_mic", 7));
        const auto devices = arrangeDevices(s);
        QCOMPARE(devices.size(), std::size_t(1));
        QCOMPARE(devices[0].key, std::string("source:bt_mic"));
        QCOMPARE(findDevice(devices, "card:none"), -1);
    }

    // Only the device that holds the default source is flagged. An unknown default flags none of
    // them.
    void defaultSourceDeviceIsMarked()
    {
        const auto devices = arrangeDevices(laptop("vsink.monitor"));
        QVERIFY(devices[0].holdsDefaultSource);
        QVERIFY(!devices[1].holdsDefaultSource);
        QVERIFY(!devices[2].holdsDefaultSource);
        QVERIFY(std::none_of(arrangeDevices(laptop("gone")).begin(), arrangeDevices(laptop("gone")).end(),
                             [](const RecordingDevice &d) { return d.holdsDefaultSource; }));
    }

    // Positions are what the program keeps; they must not move while it runs.
    void positionsStayWhenTheDefaultChanges()
    {
        const auto first = arrangeDevices(laptop("alsa_input.pci"));
        const auto later = keepPositions(first, arrangeDevices(laptop("vsink.monitor")));
        QCOMPARE(later.size(), first.size());
        for (std::size_t i = 0; i < first.size(); ++i)
            QCOMPARE(later[i].key, first[i].key);
        QVERIFY(later[2].holdsDefaultSource); // still known as the default's device
    }

    void goneDeviceKeepsItsPlaceAndComesBack()
    {
        const auto first = arrangeDevices(laptop("alsa_input.pci"));
        ServerSnapshot withoutSine = laptop("alsa_input.pci");
        // This removes sine_input, the last source that laptop adds.
        withoutSine.sources.pop_back();
        withoutSine.sources.push_back(source(7, "usb_mic", kNoIndex));
        // The list grows to four: the three earlier keys keep their places, sine stays as an
        // absent entry with no inputs and its old name, and the new usb_mic is appended at the
        // end.
        const auto later = keepPositions(first, arrangeDevices(withoutSine));
        QCOMPARE(later.size(), std::size_t(4));
        QCOMPARE(later[1].key, std::string("source:sine_input"));
        QVERIFY(!later[1].present);
        QVERIFY(later[1].inputs.empty());
        QCOMPARE(later[1].name, first[1].name);
        QCOMPARE(later[3].key, std::string("source:usb_mic"));
        QVERIFY(later[3].present);

        // When sine returns, it takes back position 1 with its input. usb_mic keeps position 3 but
        // is marked absent.
        const auto back = keepPositions(later, arrangeDevices(laptop("alsa_input.pci")));
        QCOMPARE(back.size(), std::size_t(4));
        QCOMPARE(back[1].key, std::string("source:sine_input"));
        QVERIFY(back[1].present);
        QCOMPARE(back[1].inputs.size(), std::size_t(1));
        QVERIFY(!back[3].present); // now the USB microphone is the one gone
    }

    // A card with no sources is still listed. Its empty description falls back to the card name
    // "hdmi".
    void cardWithoutInputsStaysListed()
    {
        ServerSnapshot s;
        s.cards.push_back({3, "hdmi", "", "drv"});
        const auto devices = arrangeDevices(s);
        QCOMPARE(devices.size(), std::size_t(1));
        QCOMPARE(devices[0].name, std::string("hdmi"));
        QVERIFY(devices[0].inputs.empty());
    }
};

// Runs the tests without starting a GUI application.
QTEST_GUILESS_MAIN(TestPulseDeviceList)
#include "test_pulse_device_list.moc"

"""The pairing row of the agent's window under Wine against a fake server: the
code field, a text that is no code, refused readings of an ambiguous code, the
pairing that wakes the job loop. Screenshots land in build/windows/artifacts/ui."""
# ctest: serial
from fake_server import error_answer
from window_parts import IDS, LINK_ONLINE, LINK_UNPAIRED, status_is

VK_ESCAPE = 0x1B


def test_pairing_row_pairs_with_the_code_and_shows_its_failures(home, fake_server, desk):
    fake_server.on("/agent/claim", error_answer(403, "code expired"), error_answer(403, "code expired"),
                   {"token": "tok-7", "device": "dev-7"})
    fake_server.on("/agent/poll", {"poll_every": 1})
    home.write_config({"server": fake_server.url})
    d = desk().start(fake_server)
    d.wait_window()
    s = d.wait_until(lambda s: s.shown(IDS["pair_show"]), "the pairing button")
    assert s.text(IDS["link"]) == LINK_UNPAIRED
    assert not s.shown(IDS["code"])
    d.screenshot("unpaired")

    d.helper("click", IDS["pair_show"])
    s = d.wait_until(lambda s: s.shown(IDS["code"]) and not s.shown(IDS["pair_show"]), "the code field")
    assert s.text(IDS["status"]).startswith("Код даёт любое приложение Дорванеля")
    # Esc closes the code field again; the next Esc does what the close box does.
    d.helper("type", IDS["code"], "abc")
    d.helper("key", IDS["code"], VK_ESCAPE)
    s = d.wait_until(lambda s: s.shown(IDS["pair_show"]) and not s.shown(IDS["code"]), "the button again")
    assert not s.text(IDS["status"]).startswith("Код даёт")
    d.helper("key", IDS["pair_show"], VK_ESCAPE)
    d.wait_until(lambda s: s.raw["iconic"], "the window minimised by Esc")
    d.helper("show")
    d.wait_until(lambda s: s.raw["visible"] and not s.raw["iconic"], "the window back")
    d.helper("click", IDS["pair_show"])
    s = d.wait_until(lambda s: s.shown(IDS["code"]), "the code field")
    assert s.text(IDS["code"]) == ""
    d.helper("type", IDS["code"], "abc")
    d.helper("click", IDS["pair_go"])
    d.wait_until(status_is("Это не похоже на код: в нём 8 латинских букв и цифр, например ABCD-EF23."),
                 "the not-a-code text")
    assert fake_server.requests_to("/agent/claim") == []

    # A0CD EF23 reads as ADCD-EF23 or AQCD-EF23: both refused.
    d.helper("type", IDS["code"], "a0cd ef23")
    d.helper("click", IDS["pair_go"])
    d.wait_until(status_is("Код не подошёл: проверьте буквы или возьмите новый, старый живёт десять минут."),
                 "the refused code text")
    assert [r.json["code"] for r in fake_server.requests_to("/agent/claim")] == ["ADCD-EF23", "AQCD-EF23"]

    d.helper("type", IDS["code"], "abcd-ef23")
    d.helper("click", IDS["pair_go"])
    s = d.wait_until(status_is("Готово: Dorvanelle привязан к аккаунту."), "the pairing")
    assert home.config()["token"] == "tok-7"
    # The job loop wakes at once and polls with the new token; the row goes.
    poll = fake_server.wait_for("/agent/poll", timeout=30)
    assert poll.header("authorization") == "Bearer tok-7"
    s = d.wait_until(lambda s: not s.shown(IDS["pair_show"]) and not s.shown(IDS["code"])
                     and s.text(IDS["link"]) == LINK_ONLINE, "the paired window")
    d.screenshot("paired")
    # Line 1 says it now: the panel's own line comes back within seconds.
    d.wait_until(lambda s: s.text(IDS["status"]) != "Готово: Dorvanelle привязан к аккаунту.",
                 "the panel's own line", timeout=20)

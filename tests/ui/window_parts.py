"""What the window tests share: control ids, the status texts, a paired home."""

LINK_ONLINE = "Привязан к аккаунту, связь с сервером есть."
LINK_OFFLINE = "Нет связи с сервером, пробую снова. Печать продолжится сама, когда связь вернётся."
LINK_UNPAIRED = ("Не привязан к приложению Тиркалона. Перетащенные файлы печатаю сам, "
                 "интернет для этого не нужен.")
TSPL = b"SIZE 58 mm,40 mm\r\nGAP 2 mm,0 mm\r\nCLS\r\nBAR 10,10,100,50\r\nPRINT 1,1\r\n"

IDS = {"link": 101, "printers": 102, "drop": 104, "status": 105, "size": 106, "lang": 107,
       "code": 108, "exit": 302, "pair_show": 306, "pair_go": 307, "flip": 308}


def paired(home, server, *listeners):
    home.write_config({"token": "tok-1", "device": "dev-1", "server": server.url,
                       "network": [p.address for p in listeners]})


def status_is(text):
    return lambda s: s.text(IDS["status"]) == text
